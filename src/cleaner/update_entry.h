// --update: a kept entry's line gets the size and date that its file has on
// disk, in the columns of the board's entry layout; every other byte stays.
#ifndef LSTPRUNE_CLEANER_UPDATE_ENTRY_H_
#define LSTPRUNE_CLEANER_UPDATE_ENTRY_H_

#include <cstddef>
#include <string>

#include "cleaner/summary.h"
#include "services/line_reader.h"
#include "services/text.h"

namespace lstprune {

// For a present entry whose file the pinned directory index holds as `found`
// (its host name; empty when the index did not answer, and the line then
// stays as it was): when `*line` (blanks from `line_end` on) is in the layout
// and the file's size or local date differ from the line's, rewrites them in
// place, counts the line as updated and records it (line `number` of the
// `listing`, as `reader` read it, and as rewritten). A line in another layout
// is counted and left; so is every line when the file is gone since the index
// was read, or is no regular file. `scratch` holds the line meanwhile.
void UpdateEntry(Text listing, Text found, const LineReader& reader, long number,
                 std::size_t line_end, LineField* line, PairCounts* counts, std::string* scratch);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_UPDATE_ENTRY_H_
