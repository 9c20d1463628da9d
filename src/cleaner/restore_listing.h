// --restore: puts back the listing that the last run replaced.
#ifndef LSTPRUNE_CLEANER_RESTORE_LISTING_H_
#define LSTPRUNE_CLEANER_RESTORE_LISTING_H_

#include "cleaner/clean_listing.h"
#include "cleaner/pair.h"
#include "cleaner/settings.h"

namespace lstprune {

// Gives the pair's listing and its newest backup each other's names in one
// step, so that a second restore undoes the first. A missing listing gets the
// backup under its name. The directory is not looked at.
PairEnd RestoreListing(const Pair& pair, const RunSettings& settings);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_RESTORE_LISTING_H_
