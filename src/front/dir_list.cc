#include "front/dir_list.h"

#include <string>

#include "cleaner/clean_listing.h"
#include "cleaner/run_state.h"
#include "front/list_run.h"
#include "services/error_state.h"
#include "services/record_file.h"

namespace lstprune {

namespace {

NameField DirListName;
DirListRecord Record;

// Leading white space removed, upper case, ended at the first NUL, trailing
// blanks removed.
void TakeField(Text field, NameField* value) {
  std::string text = Upper(TrimLeft(field));
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  Assign(TrimRight(text), value);
}

}  // namespace

void RunDirectoryList() {
  StartListRun(&DirListName);
  RecordFile list_file;
  list_file.NameSource = &DirListName;
  list_file.Record = reinterpret_cast<char*>(&Record);
  list_file.RecordWidth = sizeof Record;
  OpenFile(&list_file, AccessCode);
  if (ErrorCode != 0) return WriteListError("Error Opening ", DirListName);
  Rewind(&list_file);
  for (;;) {
    ReadNext(&list_file);
    if (ErrorCode == kEndOfFile) return;
    if (ErrorCode != 0) return WriteListError("Error Reading ", DirListName);
    TakeField(Record.DiskPath.value(), &Directory);
    // Blank (or cut short): not the root, which would test every entry absent.
    NoDirectory = TrimRight(Directory.value()).empty();
    DropTrailingBackslash();
    TakeField(Record.ListingPath.value(), &Listing);
    AnnouncePair();
    if (RunPair() == PairEnd::kEndRun) return;
  }
}

}  // namespace lstprune
