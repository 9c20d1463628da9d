// --restore: puts back the listing that the last run replaced.
#ifndef LSTPRUNE_CLEANER_RESTORE_LISTING_H_
#define LSTPRUNE_CLEANER_RESTORE_LISTING_H_

#include "cleaner/clean_listing.h"

namespace lstprune {

// Gives the pair's listing and its newest backup each other's names in one
// step, so that a second restore undoes the first. A missing listing gets the
// backup under its name. The directory is not looked at.
PairEnd RestoreListing();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_RESTORE_LISTING_H_
