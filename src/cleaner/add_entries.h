// --add-unlisted: the files of a pair's directory that no entry names get an
// entry each at the end of the cleaned copy, with the size and date they have
// on disk and the description that an archive carries.
#ifndef LSTPRUNE_CLEANER_ADD_ENTRIES_H_
#define LSTPRUNE_CLEANER_ADD_ENTRIES_H_

#include <string>
#include <vector>

#include "cleaner/copy.h"
#include "cleaner/pair.h"
#include "cleaner/summary.h"

namespace lstprune {

// Adds to `copy`, after the lines it holds, an entry for each of `unlisted`
// (host names in the pinned directory, as UnlistedFiles gives them) that
// can be added, in byte order of the names as written (a-z upper case),
// with an "Adding: " line and an "added" record for each line written. A name
// DOS could not hold, or one whose written name an earlier file takes, gets a
// warning. Returns the files not added, in byte order, for --unlisted.
std::vector<std::string> AddEntries(const Pair& pair, std::vector<std::string> unlisted, Copy* copy,
                                    PairCounts* counts);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_ADD_ENTRIES_H_
