// Splitting program paths into folder and name, without touching the disk;
// and following a path's symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A plain loop from the end: find_last_of looks each byte up in its set.
std::string_view DirectoryPart(std::string_view path) {
  std::size_t n = path.size();
  while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') --n;
  return path.substr(0, n);
}

std::string_view NamePart(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

// Empty stays empty: a separator added there would turn the current folder into the root.
std::string WithSeparator(std::string_view directory) {
  std::string prefix(directory);
  if (!prefix.empty() && !IsPathSeparator(prefix.back())) prefix += '\\';
  return prefix;
}

std::string LinkTarget(std::string_view path) {
  const std::string resolved = internal::Resolve(path).host;
  std::string current = resolved;
  // The bound ends a cycle of links, which then yields the path as first resolved.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A dangling link yields its missing target, since a failed lstat also stops here.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // One byte beyond the reported length, so a completely filled buffer reveals a target possibly
    // cut short.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return resolved;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return resolved;
    // A relative target counts from the link's own folder.
    current = target.front() == '/' ? target : internal::ParentOf(current) + "/" + target;
  }
  return resolved;
}

}  // namespace ravlen::platform
