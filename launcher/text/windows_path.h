#pragma once

#include <string>
#include <string_view>

namespace quorvanta {

// Joins two path parts with the Windows separator and normalises the result:
// '/' becomes '\', doubled separators and "." elements go, ".." removes the
// element before it, no trailing separator stays; a drive ("C:") or UNC
// ("\\server\share") prefix is kept. An empty part is skipped.
std::string joinWindowsPath(std::string_view base, std::string_view name);

// The normalisation alone.
std::string cleanWindowsPath(std::string_view path);

}  // namespace quorvanta
