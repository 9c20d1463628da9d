// The files of a pair's directory that no entry of its listing names, told
// after the pair's scan from the index the scan used: one definition for
// --unlisted and --add-unlisted.
#ifndef LSTPRUNE_CLEANER_UNLISTED_H_
#define LSTPRUNE_CLEANER_UNLISTED_H_

#include <string>
#include <vector>

#include "cleaner/pair.h"
#include "cleaner/settings.h"

namespace lstprune {

// The host names of the regular files of the pinned directory that no lookup
// found, in byte order, leaving out names that begin with a dot, names
// matching an --ignore pattern, and the listing at `listing_path`, its backup
// generations and the temporary file where they lie in that directory.
std::vector<std::string> UnlistedFiles(const Pair& pair, const RunSettings& settings,
                                       const std::string& listing_path);

// An "Unlisted: " line (and a report record) for each of `files`.
void ListUnlisted(const Pair& pair, const std::vector<std::string>& files);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_UNLISTED_H_
