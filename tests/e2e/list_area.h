// The file area that the list-run tests clean: a listing with a present, an
// absent and a read-only file, and what cleaning it leaves.
#ifndef LSTPRUNE_TESTS_E2E_LIST_AREA_H_
#define LSTPRUNE_TESTS_E2E_LIST_AREA_H_

#include <map>
#include <string>

#include "unit/test_dir.h"

namespace lstprune::testing {

using Files = std::map<std::string, std::string>;

extern const char kListing[];
// Without options: GONE.ZIP and its second line dropped, the read-only file kept.
extern const char kCleaned[];

// The pair announcement line of a list run.
std::string Announce(const std::string& pair);
// A directory holding GAME.ZIP and a read-only RO.ZIP (spelled in lower case
// on disk), and a listing naming them and the absent GONE.ZIP.
void MakeArea(const ScratchDir& scratch, const std::string& directory, const std::string& listing);
// What a cleaned pair leaves: the new listing and, beside it, the old one as
// `backup` (the name as the program spells it).
void Cleaned(Files* files, const std::string& listing, const std::string& content,
             const std::string& backup);

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_E2E_LIST_AREA_H_
