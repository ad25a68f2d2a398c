#include "windows_path.h"

#include <cstddef>
#include <vector>

namespace quorvanta {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool startsWithTwoSeparators(std::string_view path) {
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// Length of the volume at the start of a path: a drive ("C:", whatever the byte before
// the colon, since not every Windows function insists on a letter) or a UNC prefix
// ("\\server\share", up to the separator after the share name). Device paths such as
// "\\?\C:\x" take the UNC rule, with "?" as the server and "C:" as the share.
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (!startsWithTwoSeparators(path)) return 0;
  int separators = 0;
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (isSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

std::string withBackslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The elements that remain of a path after its volume: empty and "." elements go, ".."
// takes away the element before it; at the root there is nothing to take away, while a
// relative path keeps its leading ".." elements.
std::vector<std::string_view> resolveElements(std::string_view path, bool rooted) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;

    if (element.empty() || element == ".") continue;
    if (element != "..") {
      kept.push_back(element);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(element);
    }
  }
  return kept;
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::string cleaned = withBackslashes(path.substr(0, volume));
  const std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    // "\\server\share" is whole; "" and a bare "C:" mean the current folder.
    return startsWithTwoSeparators(path) ? cleaned : cleaned + '.';
  }

  const bool rooted = isSeparator(rest.front());
  const std::vector<std::string_view> elements = resolveElements(rest, rooted);
  if (rooted) cleaned += '\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned += '\\';
    cleaned += elements[i];
  }
  if (!rooted && elements.empty()) cleaned += '.';

  // Cleaning must not bring an element with a colon to the front ("a\..\C:x" would
  // become the drive-relative "C:x"): ".\" keeps such a result relative. A path that
  // already began with that element is left as it was written.
  if (volume == 0 && !rooted && !elements.empty() &&
      elements.front().find(':') != std::string_view::npos &&
      elements.front() != path.substr(0, path.find_first_of("\\/"))) {
    cleaned.insert(0, ".\\");
  }
  return cleaned;
}

std::string joinWindowsPath(std::string_view base, std::string_view name) {
  if (base.empty()) return name.empty() ? std::string() : cleanWindowsPath(name);
  if (name.empty()) return cleanWindowsPath(base);

  std::string joined(base);
  const char last = base.back();
  if (isSeparator(last)) {
    // Leading separators of the name would otherwise turn "\" + "\server\share"
    // into a UNC path.
    while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
  } else if (last != ':' || startsWithTwoSeparators(base)) {
    // "C:" + "a" stays the drive-relative "C:a"; a UNC share ending in a colon does not.
    joined += '\\';
  }
  joined += name;
  return cleanWindowsPath(joined);
}

}  // namespace quorvanta
