#include "front/list_run.h"

#include "front/run_state.h"
#include "services/console.h"
#include "services/error_state.h"

namespace lstprune {

void StartListRun(NameField* list_name) {
  BatchRun = true;
  Assign(TrimRight(Upper(Slice(Directory.value(), 2, 62))), list_name);
}

void WriteListError(Text literal, const NameField& list_name) {
  ErrorLineWrite(Join({literal, TrimRight(list_name.value()), ": ", ErrorText.value(), "\r\n"}));
}

void AnnouncePair() {
  ConsoleWrite(Join({"Working On:  LstPrune ", TrimRight(Directory.value()), " ",
                     TrimRight(Listing.value()), "\r\n"}));
}

}  // namespace lstprune
