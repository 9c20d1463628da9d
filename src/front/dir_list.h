// A directory list run: "!dir.lst" names a PCBoard DIR.LST file of 96-byte
// records, each naming an area's listing and directory.
#ifndef LSTPRUNE_FRONT_DIR_LIST_H_
#define LSTPRUNE_FRONT_DIR_LIST_H_

#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "services/text.h"

namespace lstprune {

struct DirListRecord {
  FixedText<30> ListingPath;
  FixedText<30> DiskPath;
  FixedText<35> Description;
  FixedText<1> SortType;
};
static_assert(sizeof(DirListRecord) == 96, "records are laid end to end");

// Cleans the area of every record of the directory list file `list_name`.
void RunDirectoryList(Text list_name, const RunSettings& settings, RunTotals* totals);

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_DIR_LIST_H_
