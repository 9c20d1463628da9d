// A pair list run: "@list" names a text file with one "directory listing"
// pair a line.
#ifndef LSTPRUNE_FRONT_PAIR_LIST_H_
#define LSTPRUNE_FRONT_PAIR_LIST_H_

#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "services/text.h"

namespace lstprune {

// Cleans every usable pair of the list file `list_name`.
void RunPairList(Text list_name, const RunSettings& settings, RunTotals* totals);

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_PAIR_LIST_H_
