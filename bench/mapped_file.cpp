/*
 * Maps a whole file read-only and hands out its bytes in place. The object owns the mapping, so
 * those bytes are valid only while it lives.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvanta::bench {

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

Error MappedFile::open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return path + ": " + std::strerror(errno);
  struct stat status {};
  Error failure;
  if (::fstat(descriptor, &status) != 0) {
    failure = path + ": " + std::strerror(errno);
  } else if (status.st_size > 0) {
    // mmap refuses a length of zero, so an empty file is skipped above and succeeds with data_
    // null and size_ 0.
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (data == MAP_FAILED) {
      failure = path + ": " + std::strerror(errno);
    } else {
      data_ = static_cast<const unsigned char*>(data);
      size_ = size;
    }
  }
  ::close(descriptor);
  return failure;
}

}  // namespace quorvanta::bench
