#include "cleaner/pair.h"

namespace lstprune {

Pair MakePair(Text directory, Text listing, bool no_directory) {
  Pair pair;
  Assign(directory, &pair.Directory);
  Text trimmed = TrimRight(pair.Directory.value());
  if (!trimmed.empty() && trimmed.back() == '\\') {
    Assign(trimmed.substr(0, trimmed.size() - 1), &pair.Directory);
  }
  Assign(listing, &pair.Listing);
  pair.NoDirectory = no_directory;
  pair.ShownDirectory = std::string(TrimRight(pair.Directory.value()));
  pair.ShownListing = std::string(TrimRight(pair.Listing.value()));
  return pair;
}

}  // namespace lstprune
