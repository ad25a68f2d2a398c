#pragma once

#include <string>

#include "error.h"

namespace quorvanta {

// Creates a Windows-form folder path and its missing parents, from the top down.
// `isFolder(path)` tells whether a folder exists; `makeFolder(path)` creates one
// level and returns the "mkdir" error. A folder that appears meanwhile is success.
template <typename IsFolder, typename MakeFolder>
Error createFoldersWith(const std::string& path, IsFolder isFolder, MakeFolder makeFolder) {
  if (isFolder(path)) return {};
  const std::string::size_type lastSeparator = path.find_last_of('\\');
  if (lastSeparator != std::string::npos && lastSeparator > 0) {
    std::string parent = path.substr(0, lastSeparator);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // "C:" alone means the drive's current folder
    if (Error error = createFoldersWith(parent, isFolder, makeFolder)) return error;
  }
  Error error = makeFolder(path);
  if (error && isFolder(path)) return {};
  return error;
}

}  // namespace quorvanta
