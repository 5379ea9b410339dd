// Splitting program paths into folder and name, without touching the disk.
#include "platform/platform.h"

namespace ravlen::platform {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string_view DirectoryPart(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

std::string WithSeparator(std::string_view directory) {
  std::string prefix(directory);
  if (!prefix.empty() && !IsPathSeparator(prefix.back())) prefix += '\\';
  return prefix;
}

}  // namespace ravlen::platform
