#include "cleaner/summary.h"

#include <string>

#include "cleaner/settings.h"
#include "services/console.h"
#include "services/report.h"

namespace lstprune {

namespace {

constexpr int kOutcomes = 5;
// As the summary lines say them, and as the report's "done" records do.
constexpr Text kOutcomeWords[kOutcomes] = {"replaced", "unchanged", "would be replaced",
                                           "held back", "left as it was"};
constexpr Text kOutcomeRecords[kOutcomes] = {"replaced", "unchanged", "dry-run", "held", "left"};

long outcome_totals[kOutcomes] = {};
PairCounts run_totals;

// The words stand as the summary's wording has them, whatever the count.
std::string Count(long n, Text word) {
  return Join({DecimalText(n), " ", word});
}

// "1204 entries, 17 gone" and ", 12 untested" when some were.
std::string EntryCounts(const PairCounts& counts) {
  std::string text =
      Join({Count(counts.entries, "entries"), ", ", DecimalText(counts.gone), " gone"});
  if (counts.untested > 0) text = Join({text, ", ", DecimalText(counts.untested), " untested"});
  return text;
}

}  // namespace

void EndScannedPair(Text listing, const PairCounts& counts) {
  int outcome = static_cast<int>(counts.outcome);
  ++outcome_totals[outcome];
  run_totals.entries += counts.entries;
  run_totals.gone += counts.gone;
  run_totals.untested += counts.untested;
  if (Settings.Summary) {
    WriteWarning(
        Join({listing, ": ", EntryCounts(counts), ", ", DecimalText(counts.lines_read), " -> ",
              DecimalText(counts.lines_written), " lines, ", kOutcomeWords[outcome]}));
  }
  AddRecord({"done", listing, DecimalText(counts.entries), DecimalText(counts.gone),
             DecimalText(counts.lines_read), DecimalText(counts.lines_written),
             kOutcomeRecords[outcome]});
}

void WriteRunSummary() {
  if (!Settings.Summary) return;
  std::string text = Count(ListingsScanned(), "listings");
  for (int i = 0; i < kOutcomes; ++i) {
    if (outcome_totals[i] == 0) continue;
    text = Join({text, ", ", DecimalText(outcome_totals[i]), " ", kOutcomeWords[i]});
  }
  WriteWarning(Join({text, "; ", EntryCounts(run_totals)}));
}

long ListingsScanned() {
  long total = 0;
  for (long n : outcome_totals) total += n;
  return total;
}

long ListingsReplaced() {
  return outcome_totals[static_cast<int>(Outcome::kReplaced)];
}

}  // namespace lstprune
