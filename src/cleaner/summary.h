// What became of each listing that got as far as its scan, and of the run:
// the --summary lines, the report's "done" records, and the run's totals.
#ifndef LSTPRUNE_CLEANER_SUMMARY_H_
#define LSTPRUNE_CLEANER_SUMMARY_H_

#include "services/text.h"

namespace lstprune {

// In the order that the run's summary line names them.
enum class Outcome {
  kReplaced,
  kUnchanged,  // the copy equals the listing (--skip-unchanged)
  kWouldBeReplaced,
  kHeldBack,  // a guard kept it (--max-gone)
  kLeftAsItWas,
};

struct PairCounts {
  long entries = 0;   // lines taken as file entries
  long gone = 0;      // entries dropped or marked
  long untested = 0;  // entries kept because their path does not fit its field
  long lines_read = 0;
  long lines_written = 0;  // to the copy, or that would have been
  Outcome outcome = Outcome::kLeftAsItWas;
};

// Ends a scanned pair: its summary line when asked for, its "done" record, and
// its share of the run's totals.
void EndScannedPair(Text listing, const PairCounts& counts);
// The run's line, when asked for: the outcomes that occurred, with counts.
void WriteRunSummary();
long ListingsScanned();
long ListingsReplaced();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_SUMMARY_H_
