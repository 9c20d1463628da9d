// A pair list run: "@list" names a text file with one "directory listing"
// pair a line.
#ifndef LSTPRUNE_FRONT_PAIR_LIST_H_
#define LSTPRUNE_FRONT_PAIR_LIST_H_

namespace lstprune {

// Cleans every usable pair of the file named after the "@" in Directory.
void RunPairList();

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_PAIR_LIST_H_
