// --restore: puts back the listing that the last run replaced.
#ifndef LSTPRUNE_CLEANER_RESTORE_LISTING_H_
#define LSTPRUNE_CLEANER_RESTORE_LISTING_H_

#include "cleaner/clean_listing.h"
#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "cleaner/summary.h"

namespace lstprune {

// Gives the pair's listing and its newest backup each other's names in one
// step, so that a second restore undoes the first. A missing listing gets the
// backup under its name. The directory is not looked at. A listing written
// since its backup was made stays as it was. The outcome goes into the run's
// totals.
PairEnd RestoreListing(const Pair& pair, const RunSettings& settings, RunTotals* totals);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_RESTORE_LISTING_H_
