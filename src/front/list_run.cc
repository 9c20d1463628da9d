#include "front/list_run.h"

#include "cleaner/restore_listing.h"
#include "cleaner/run_state.h"
#include "cleaner/settings.h"
#include "services/console.h"
#include "services/error_state.h"

namespace lstprune {

void StartListRun(NameField* list_name) {
  BatchRun = true;
  Assign(TrimRight(Upper(Slice(Directory.value(), 2, 62))), list_name);
}

void WriteListError(Text literal, const NameField& list_name) {
  WriteErrorLine(literal, TrimRight(list_name.value()));
}

void AnnouncePair() {
  ConsoleWrite(Join({"Working On:  LstPrune ", TrimRight(Directory.value()), " ",
                     TrimRight(Listing.value()), kCrLf}));
}

PairEnd RunPair() {
  return Settings.Restore ? RestoreListing() : CleanListing();
}

}  // namespace lstprune
