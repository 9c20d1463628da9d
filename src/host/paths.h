// Host path helpers: pure string work on '/'-separated paths.
#ifndef LSTPRUNE_HOST_PATHS_H_
#define LSTPRUNE_HOST_PATHS_H_

#include <string>
#include <string_view>

namespace lstprune::host {

// The directory that holds `path`: "." for a bare name, "/" at the root.
std::string ParentOf(const std::string& path);
std::string BaseName(const std::string& path);
// `dir` and one component with one '/' between; an empty `dir` is the
// current directory.
std::string JoinPath(const std::string& dir, std::string_view component);

// Whether a file name matches a shell wildcard pattern (*, ?, [...]), the
// case of a-z ignored.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_PATHS_H_
