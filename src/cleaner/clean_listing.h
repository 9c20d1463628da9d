// The cleaning of one directory/listing pair: the scan into the temporary
// file, then the replacement of the listing by the cleaned copy.
#ifndef LSTPRUNE_CLEANER_CLEAN_LISTING_H_
#define LSTPRUNE_CLEANER_CLEAN_LISTING_H_

namespace lstprune {

// What comes after a pair.
enum class PairEnd {
  kNextPair,  // the pair is done, cleaned or not (its failures were reported)
  kEndRun,    // Esc was waiting, or the listing or the copy could not be opened
};

// Cleans the pair in the run state.
PairEnd CleanListing();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_CLEAN_LISTING_H_
