#pragma once

#include <string>

#include "archive_bytes.h"
#include "error.h"

namespace quorvanta::bench {

// A whole file mapped read-only, as the launcher finds its archive in its own image:
// pages come in as the reader touches them.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Failure: "<path>: <message>".
  Error open(const std::string& path);

  ArchiveBytes bytes() const { return {data_, size_}; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorvanta::bench
