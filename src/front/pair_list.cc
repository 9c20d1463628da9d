#include "front/pair_list.h"

#include "cleaner/clean_listing.h"
#include "cleaner/run_state.h"
#include "front/list_run.h"
#include "services/error_state.h"
#include "services/line_file.h"

namespace lstprune {

namespace {

NameField PairListName;
LineField PairLine;

}  // namespace

void RunPairList() {
  StartListRun(&PairListName);
  LineFile list_file;
  list_file.NameSource = &PairListName;
  list_file.Record = &PairLine;
  // The sysop's own file: Unix line ends are as good as DOS ones.
  list_file.LineFeeds = BareLineFeed::kEndsLine;
  OpenFile(&list_file, AccessCode);
  if (ErrorCode != 0) return WriteListError("Error Opening ", PairListName);
  Rewind(&list_file);
  for (;;) {
    ReadNext(&list_file);
    if (ErrorCode == kEndOfFile) return;
    if (ErrorCode != 0) return WriteListError("Error Reading ", PairListName);
    Assign(TrimLeft(Upper(PairLine.value())), &PairLine);
    if (SameText(PairLine.value(), "") || PairLine.chars[0] == ';') continue;
    std::size_t first = Find(" ", PairLine.value());
    if (first == 0) continue;
    Assign(Slice(PairLine.value(), 1, first - 1), &Directory);
    DropTrailingBackslash();
    Assign(Slice(PairLine.value(), first + 1, 63), &PairLine);
    std::size_t second = Find(" ", PairLine.value());
    if (second == 1) continue;
    Assign(Slice(PairLine.value(), 1, second - 1), &Listing);
    AnnouncePair();
    if (RunPair() == PairEnd::kEndRun) return;
  }
}

}  // namespace lstprune
