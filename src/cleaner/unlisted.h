// --unlisted: the files of a pair's directory that no entry of its listing
// names, told after the pair's scan from the index the scan used.
#ifndef LSTPRUNE_CLEANER_UNLISTED_H_
#define LSTPRUNE_CLEANER_UNLISTED_H_

#include <string>

namespace lstprune {

// Writes an "Unlisted: " line (and a report record) for each file of the
// pinned directory that no lookup found, leaving out names that begin with a
// dot, names matching an --ignore pattern, and the listing at `listing_path`,
// its backup and the temporary file where they lie in that directory.
void ListUnlisted(const std::string& listing_path);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_UNLISTED_H_
