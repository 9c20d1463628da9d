#include "host/paths.h"

#include <fnmatch.h>

namespace lstprune::host {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, std::string_view component) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(component);
  return path;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // The program never sets a locale: folding stays with a-z.
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace lstprune::host
