#include "cleaner/run_state.h"

namespace lstprune {

NameField Directory;
NameField Listing;
bool OpenTest = false;
bool NoBackup = false;
bool NoticeMode = false;
bool BatchRun = false;
bool NoDirectory = false;

void DropTrailingBackslash() {
  Text directory = TrimRight(Directory.value());
  if (!directory.empty() && directory.back() == '\\') {
    Assign(directory.substr(0, directory.size() - 1), &Directory);
  }
}

}  // namespace lstprune
