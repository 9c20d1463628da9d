// What the run forms share: the list file's name, their console lines, and
// the work on one pair.
#ifndef LSTPRUNE_FRONT_LIST_RUN_H_
#define LSTPRUNE_FRONT_LIST_RUN_H_

#include <string>

#include "cleaner/clean_listing.h"
#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "host/codes.h"
#include "services/text.h"

namespace lstprune {

// The list file's name from the command line's first argument, after its
// "@" or "!".
std::string ListName(const Pair& arguments);
// "Error Opening " or "Error Reading " with the list file's name and the
// error text.
void WriteListError(Text literal, Text list_name, const Status& status);
// Announces the pair.
void AnnouncePair(const Pair& pair);
// Works on the pair: cleans it, or with --restore puts its backup back.
PairEnd RunPair(const Pair& pair, const RunSettings& settings, RunTotals* totals);

}  // namespace lstprune

#endif  // LSTPRUNE_FRONT_LIST_RUN_H_
