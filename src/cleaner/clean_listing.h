// The cleaning of one directory/listing pair: the scan into the temporary
// file, then the replacement of the listing by the cleaned copy.
#ifndef LSTPRUNE_CLEANER_CLEAN_LISTING_H_
#define LSTPRUNE_CLEANER_CLEAN_LISTING_H_

namespace lstprune {

// Cleans the pair in the run state. Returns false when the run must end:
// Esc was waiting, or the listing or the temporary file could not be opened.
// Every other failure is reported on the console and the pair returns true.
[[nodiscard]] bool CleanListing();

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_CLEAN_LISTING_H_
