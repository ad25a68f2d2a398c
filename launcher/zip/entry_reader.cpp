#include "zip/entry_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "zip/zip_format.h"

namespace quorvanta::zip {
namespace {

constexpr const char kUnsupportedMethod[] = "zip: unsupported compression algorithm";
constexpr const char kChecksumError[] = "zip: checksum error";
constexpr const char kUnexpectedEof[] = "unexpected EOF";

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;

// zlib counts in 32-bit fields, so large inputs and outputs go in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();

// Produces an entry's uncompressed bytes. Count 0 with no error marks the end of
// the data; bytes found before a failure are delivered first, the failure after.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual Error decode(unsigned char* out, std::size_t capacity, std::size_t& count) = 0;
};

class StoredDecoder final : public Decoder {
 public:
  StoredDecoder(const unsigned char* data, std::uint64_t size) : next_(data), left_(size) {}

  Error decode(unsigned char* out, std::size_t capacity, std::size_t& count) override {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
    std::memcpy(out, next_, count);
    next_ += count;
    left_ -= count;
    return {};
  }

 private:
  const unsigned char* next_;
  std::uint64_t left_;
};

class DeflateDecoder final : public Decoder {
 public:
  DeflateDecoder(const unsigned char* data, std::uint64_t size) : next_(data), left_(size) {}
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;
  ~DeflateDecoder() override {
    if (started_) inflateEnd(&stream_);
  }

  // zlib keeps a pointer to the stream, so it starts only once the decoder has
  // its final address.
  Error start() {
    const int result = inflateInit2(&stream_, -MAX_WBITS);
    if (result != Z_OK) return inflateFailure(result);
    started_ = true;
    return {};
  }

  Error decode(unsigned char* out, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (failure_ || ended_) return failure_;
    const std::size_t request = std::min(capacity, kMaxPiece);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(request);
    for (;;) {
      if (stream_.avail_in == 0 && left_ > 0) feed();
      const int result = inflate(&stream_, Z_NO_FLUSH);
      count = request - stream_.avail_out;
      if (result == Z_STREAM_END) {
        ended_ = true;
        return {};
      }
      if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
        failure_ = "flate: corrupt input before offset " + std::to_string(consumed());
        break;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) {
        failure_ = inflateFailure(result);
        break;
      }
      if (count > 0) return {};
      if (stream_.avail_in == 0 && left_ == 0) {
        failure_ = kUnexpectedEof;
        break;
      }
    }
    return count > 0 ? Error{} : failure_;
  }

 private:
  static Error inflateFailure(int result) { return std::string("flate: ") + zError(result); }

  void feed() {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kMaxPiece));
    stream_.next_in = next_;
    stream_.avail_in = static_cast<uInt>(piece);
    next_ += piece;
    left_ -= piece;
    fed_ += piece;
  }

  // Our own count: zlib's total_in is only 32 bits wide on Windows.
  std::uint64_t consumed() const { return fed_ - stream_.avail_in; }

  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  Error failure_;
  const unsigned char* next_;
  std::uint64_t left_;
  std::uint64_t fed_ = 0;
};

// Holds the stream to the declared size and gives the length and CRC-32 verdict
// once the data ends.
class CheckedReader final : public EntryReader {
 public:
  CheckedReader(std::unique_ptr<Decoder> decoder, std::uint64_t declaredSize,
                std::uint32_t expectedCrc)
      : decoder_(std::move(decoder)), declaredSize_(declaredSize), expectedCrc_(expectedCrc) {}

  Error read(unsigned char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (failure_ || finished_ || capacity == 0) return failure_;
    const std::uint64_t remaining = declaredSize_ - total_;
    if (remaining == 0) return probeForMore();
    // Never asking for more than remains keeps every delivered byte within the
    // declared size and bounds the work a bomb can cause.
    const std::size_t request =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining));
    std::size_t produced = 0;
    if (Error failure = decoder_->decode(buffer, request, produced)) return fail(*failure);
    if (produced == 0) return finish();
    crc_ = crc32_z(crc_, buffer, produced);
    total_ += produced;
    count = produced;
    return {};
  }

 private:
  // All declared bytes are out: one more byte means the entry lied about its size.
  Error probeForMore() {
    unsigned char extra = 0;
    std::size_t produced = 0;
    if (Error failure = decoder_->decode(&extra, 1, produced)) return fail(*failure);
    if (produced > 0) return fail(kNotValidZip);
    return finish();
  }

  Error finish() {
    finished_ = true;
    if (total_ < declaredSize_) return fail(kUnexpectedEof);
    // A recorded CRC of zero means "not recorded", never a mismatch.
    if (expectedCrc_ != 0 && crc_ != expectedCrc_) return fail(kChecksumError);
    return {};
  }

  Error fail(std::string text) {
    failure_ = std::move(text);
    return failure_;
  }

  std::unique_ptr<Decoder> decoder_;
  std::uint64_t declaredSize_;
  std::uint32_t expectedCrc_;
  std::uint64_t total_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
  bool finished_ = false;
  Error failure_;
};

}  // namespace

Error openEntryReader(const ZipEntry& entry, const unsigned char* data,
                      std::unique_ptr<EntryReader>& reader) {
  std::unique_ptr<Decoder> decoder;
  if (entry.method == kStored) {
    decoder = std::make_unique<StoredDecoder>(data, entry.compressedSize);
  } else if (entry.method == kDeflate) {
    auto deflate = std::make_unique<DeflateDecoder>(data, entry.compressedSize);
    if (Error failure = deflate->start()) return failure;
    decoder = std::move(deflate);
  } else {
    return kUnsupportedMethod;
  }
  reader = std::make_unique<CheckedReader>(std::move(decoder), entry.uncompressedSize, entry.crc32);
  return {};
}

}  // namespace quorvanta::zip
