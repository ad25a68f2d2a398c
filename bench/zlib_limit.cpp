// zlib_limit [benchmark flags] <work folder> <archive.zip>...
// How close extraction comes to its floor, for each archive:
//   inflate/<archive>          zlib alone inflating every member into memory: the limit;
//   inflate_crc32/<archive>    the same plus the CRC-32 that every member must pass;
//   extract_discard/<archive>  the launcher's extraction stage in this process, with the
//                              files' bytes dropped instead of written;
//   extract/<archive>          the same stage writing the files, into a fresh
//                              <work folder>/<archive> each time.
#define ZLIB_CONST
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "discarding_platform.h"
#include "extract.h"
#include "folder_platform.h"
#include "mapped_file.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace quorvanta::bench {
namespace {

constexpr std::uint16_t kDeflate = 8;

// A Deflate member's compressed bytes and its size once inflated.
struct Member {
  // Points into the archive's mapping and owns nothing, so it is valid only as long as the
  // MappedFile it came from.
  const unsigned char* data = nullptr;
  std::size_t compressedSize = 0;
  std::size_t size = 0;
};

// One archive under test. Its members point into its own file mapping, and the registered
// benchmarks refer to it by address, so it must stay in place until they have run.
struct Archive {
  std::string name;
  MappedFile file;
  std::vector<Member> members;
  // Sum of the members' declared uncompressed sizes; every benchmark multiplies it by the
  // iteration count to get its throughput.
  std::int64_t unpackedSize = 0;
};

// Locates each member's compressed bytes in the mapping, so that the timed loops parse no ZIP
// structures. An entry stored with another method is an error, because the loops know only how to
// inflate.
Error findMembers(Archive& archive) {
  const ArchiveBytes bytes = archive.file.bytes();
  ZipArchive zip;
  if (Error failure = ZipArchive::open(bytes.data, bytes.size, zip)) return failure;
  for (const ZipEntry& entry : zip.entries()) {
    if (entry.method != kDeflate) return entry.name + ": not Deflate";
    if (!zip::fitsWithin(entry.localHeaderOffset, zip::kLocalHeaderSize, bytes.size)) {
      return std::string(zip::kNotValidZip);
    }
    const unsigned char* local = bytes.data + entry.localHeaderOffset;
    // The data starts after the local header's fixed part, name and extra field. Both lengths come
    // from this header because its extra field may differ from the central directory's: a header
    // at 100 with a 9-byte name and 4 extra bytes puts the data at 100 + 30 + 9 + 4 = 143.
    const std::uint64_t offset = entry.localHeaderOffset + zip::kLocalHeaderSize +
                                 zip::readU16(local + 26) + zip::readU16(local + 28);
    if (!zip::fitsWithin(offset, entry.compressedSize, bytes.size)) {
      return std::string(zip::kNotValidZip);
    }
    archive.members.push_back({bytes.data + offset, static_cast<std::size_t>(entry.compressedSize),
                               static_cast<std::size_t>(entry.uncompressedSize)});
    archive.unpackedSize += static_cast<std::int64_t>(entry.uncompressedSize);
  }
  return {};
}

// Times bare zlib over all members, one after another into the same buffer. The buffer fits the
// largest member and is allocated before the loop, so allocation is not measured.
void inflateMembers(benchmark::State& state, const Archive& archive, bool withCrc32) {
  std::size_t largest = 0;
  for (const Member& member : archive.members) largest = std::max(largest, member.size);
  std::vector<unsigned char> out(largest);
  z_stream stream{};
  // Negative window bits select raw Deflate: ZIP members carry no zlib header or trailer, and
  // inflate would reject them if it expected one.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    state.SkipWithError("inflateInit2 failed");
    return;
  }
  for (auto _ : state) {
    for (const Member& member : archive.members) {
      // Rewinds the one stream for the next member and keeps its allocated state, which is cheaper
      // than a new inflateInit2.
      inflateReset(&stream);
      stream.next_in = member.data;
      stream.avail_in = static_cast<uInt>(member.compressedSize);
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(member.size);
      // Input and output are both given whole, so a single call must reach the end of the stream.
      // A member that is cut short or inflates beyond its declared size gives another result.
      if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
        state.SkipWithError("inflate failed");
        break;
      }
      // The checksum is not compared with anything; DoNotOptimize keeps the compiler from removing
      // the unused computation.
      if (withCrc32) benchmark::DoNotOptimize(crc32_z(0, out.data(), member.size));
    }
    benchmark::ClobberMemory();
  }
  inflateEnd(&stream);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * archive.unpackedSize);
}

// Times extractPayload with the platform type deciding what becomes of the files' bytes.
// DiscardingPlatform replaces only createFile, so the folders are really created in both variants.
template <class TargetPlatform>
void extractArchive(benchmark::State& state, const Archive& archive, const std::string& folder) {
  TargetPlatform platform(folder);
  for (auto _ : state) {
    // Clearing the previous iteration's output is left out of the timing. Each iteration then
    // starts without the folder and pays for creating it again.
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.ResumeTiming();
    std::string setupFolder;
    if (Error failure = extractPayload(platform, archive.file.bytes(), setupFolder)) {
      state.SkipWithError(failure->c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * archive.unpackedSize);
}

// Registers the four benchmarks of one archive. They keep a reference to the archive but their own
// copy of the folder path, so only the archive has to outlive this call.
void registerFor(const Archive& archive, const std::string& workFolder) {
  // Wall time rather than CPU time is the basis of the rates, so time spent waiting on the file
  // system counts.
  const auto inWallMilliseconds = [](benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  inWallMilliseconds(benchmark::RegisterBenchmark(("inflate/" + archive.name).c_str(),
                                                  inflateMembers, std::cref(archive), false));
  inWallMilliseconds(benchmark::RegisterBenchmark(("inflate_crc32/" + archive.name).c_str(),
                                                  inflateMembers, std::cref(archive), true));
  const std::string folder = workFolder + "/" + archive.name;
  inWallMilliseconds(benchmark::RegisterBenchmark(("extract_discard/" + archive.name).c_str(),
                                                  extractArchive<DiscardingPlatform>,
                                                  std::cref(archive), folder));
  inWallMilliseconds(benchmark::RegisterBenchmark(("extract/" + archive.name).c_str(),
                                                  extractArchive<FolderPlatform>,
                                                  std::cref(archive), folder));
}

}  // namespace
}  // namespace quorvanta::bench

int main(int argc, char** argv) {
  using namespace quorvanta::bench;
  // Takes the benchmark library's own flags out of argv, so the positions and the count checked
  // next concern only the work folder and the archives.
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    std::fputs("usage: zlib_limit [benchmark flags] <work folder> <archive.zip>...\n", stderr);
    return 2;
  }
  // Archives are held by pointer so that their addresses stay fixed while the vector grows.
  std::vector<std::unique_ptr<Archive>> archives;
  for (int i = 2; i < argc; ++i) {
    auto archive = std::make_unique<Archive>();
    // "out/setup.zip" becomes "setup", which names both the benchmarks and the folder under the
    // work folder.
    archive->name = std::filesystem::path(argv[i]).stem().string();
    quorvanta::Error failure = archive->file.open(argv[i]);
    if (!failure) failure = findMembers(*archive);
    if (failure) {
      std::fprintf(stderr, "zlib_limit: %s: %s\n", argv[i], failure->c_str());
      return 1;
    }
    archives.push_back(std::move(archive));
  }
  // Registration waits until every archive has loaded, so an unreadable one ends the program
  // before anything is measured.
  for (const auto& archive : archives) registerFor(*archive, argv[1]);
  benchmark::AddCustomContext("zlib", zlibVersion());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
