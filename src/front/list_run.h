// What the two list runs share: the list file's name and their console lines.
#ifndef LSTPRUNE_FRONT_LIST_RUN_H_
#define LSTPRUNE_FRONT_LIST_RUN_H_

#include "cleaner/clean_listing.h"
#include "services/text.h"

namespace lstprune {

// Sets BatchRun and takes the list file's name from the first argument, after
// its "@" or "!".
void StartListRun(NameField* list_name);
// "Error Opening " or "Error Reading " with the list file's name and the
// error text.
void WriteListError(Text literal, const NameField& list_name);
// Announces the pair in Directory and Listing.
void AnnouncePair();
// Works on the pair in the run state: cleans it, or with --restore puts its
// backup back.
PairEnd RunPair();

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_LIST_RUN_H_
