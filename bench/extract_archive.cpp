// extract_archive <archive.zip> <folder>
// Runs the launcher's extraction stage on an archive file, as the launcher runs it on
// the archive in its image: the members land in <folder>/QuorvantaInstaller/setup-v1.
#include <cstdio>
#include <string>

#include "extract.h"
#include "folder_platform.h"
#include "mapped_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: extract_archive <archive.zip> <folder>\n", stderr);
    return 2;
  }
  quorvanta::bench::MappedFile archive;
  quorvanta::Error failure = archive.open(argv[1]);
  if (!failure) {
    quorvanta::bench::FolderPlatform platform(argv[2]);
    std::string setupFolder;
    failure = quorvanta::extractPayload(platform, archive.bytes(), setupFolder);
  }
  if (failure) {
    std::fprintf(stderr, "extract_archive: %s\n", failure->c_str());
    return 1;
  }
  return 0;
}
