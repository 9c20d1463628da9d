// A directory/listing pair as the front end hands it to the cleaner.
#ifndef LSTPRUNE_CLEANER_PAIR_H_
#define LSTPRUNE_CLEANER_PAIR_H_

#include <string>

#include "services/text.h"

namespace lstprune {

struct Pair {
  // The DOS names: the directory upper case without a trailing backslash
  // (empty: the root), and the listing file.
  NameField Directory;
  NameField Listing;
  // A directory list record whose directory field is blank or cut short
  // names no directory at all; an empty Directory otherwise means the root.
  bool NoDirectory = false;
  // The names as the console shows them: without trailing blanks.
  std::string ShownDirectory;
  std::string ShownListing;
};

// The pair of a directory and a listing as a command line or a list gives
// them: the directory loses one trailing backslash (trailing blanks
// disregarded), since the cleaner adds its own before each file name.
Pair MakePair(Text directory, Text listing, bool no_directory = false);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_PAIR_H_
