// The scan of a listing: every line read, every entry tested against the
// pinned directory index, every kept line added to the copy.
#ifndef LSTPRUNE_CLEANER_SCAN_LISTING_H_
#define LSTPRUNE_CLEANER_SCAN_LISTING_H_

#include "cleaner/copy.h"
#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "services/line_reader.h"

namespace lstprune {

struct Scan {
  PairCounts counts;
  bool whole = true;  // the listing was read to its end
};

// Scans the listing that `reader` reads, writing the console's Keeping and
// Skipping lines (not in a list run), its read error line, the report's gone
// and dropped records, and the warnings about untested and padded entries.
Scan ScanListing(const Pair& pair, const RunSettings& settings, LineReader* reader, Copy* copy);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_SCAN_LISTING_H_
