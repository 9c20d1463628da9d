#include "cleaner/restore_listing.h"

#include <string>

#include "cleaner/replace_listing.h"
#include "cleaner/run_state.h"
#include "cleaner/settings.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "host/names.h"
#include "host/paths.h"
#include "host/signals.h"
#include "services/console.h"
#include "services/error_state.h"
#include "services/line_file.h"
#include "services/report.h"

namespace lstprune {

namespace {

LineField Unused;

bool Missing(ErrorNumber code) {
  return code == kFileNotFound || code == kPathNotFound;
}

// A failed step as the rename services report it: missing, or refused.
std::string Reason(ErrorNumber code) {
  if (!Missing(code) && code != kInvalidDrive) code = kAccessDenied;
  return std::string(TrimRight(ErrorMessage(code)));
}

// Where the file system cannot exchange two names: a synced copy of the
// listing beside it, the backup renamed onto the listing's name (so that the
// name always holds a whole listing), then the copy under the backup's name.
ErrorNumber ExchangeByCopy(int listing_fd, const std::string& listing, const std::string& backup) {
  std::string helper;
  int helper_fd = -1;
  ErrorNumber code = host::CopyBeside(listing_fd, listing, &helper, &helper_fd);
  if (code != 0) return code;
  if (code = host::MoveName(backup, listing); code != 0) {
    host::RemoveHeld(helper, helper_fd);
    host::Close(helper_fd);
    return code;
  }
  if (code = host::RenameHeld(helper, helper_fd, backup); code != 0) {
    // The old listing is whole in the copy: it stays there, named.
    WriteWarning(Join({TrimRight(Listing.value()),
                       ": the old listing could not take the backup's name; it is ", helper}));
  }
  host::Close(helper_fd);
  return code;
}

}  // namespace

PairEnd RestoreListing() {
  if (host::EscWaiting()) return PairEnd::kEndRun;
  Text shown = TrimRight(Listing.value());
  PairRecords records(shown);
  // The backup name as the real run forms and finds it.
  std::string name = FileNameOf(Listing.value());
  NameField backup_name;
  bool formed = FormBackupName(name, &backup_name);
  std::string backup_shown(TrimRight(backup_name.value()));

  // The listing's lock keeps a run that is cleaning it off, and this off it.
  LineFile listing;
  listing.NameSource = &Listing;
  listing.Record = &Unused;
  OpenFile(&listing, AccessCode);
  bool listing_missing = Missing(ErrorCode);
  if (ErrorCode != 0 && !listing_missing) {
    WriteErrorLine("Error Opening Listing ", shown);
    return Settings.KeepGoing && BatchRun ? PairEnd::kNextPair : PairEnd::kEndRun;
  }
  std::string listing_path, backup_path;
  ErrorNumber code = host::ResolveName(name, &listing_path);
  if (code == 0 && (!formed || SameText(backup_shown, name))) code = kAccessDenied;
  if (code == 0) code = host::ResolveName(backup_shown, &backup_path);
  if (code == 0) code = host::Movable(backup_path);
  if (Missing(code)) {
    WriteFailure(Join({shown, ": no backup ", backup_shown, " to restore"}));
    CloseFile(&listing);
    return PairEnd::kNextPair;
  }
  if (code == 0) {
    // Half an exchange must never be what a signal leaves.
    host::SignalHold hold;
    if (listing_missing) {
      code = host::MoveName(backup_path, listing_path);
    } else {
      // A listing that is a symbolic link: the file behind it takes the
      // backup's place, as the real run replaced that file.
      host::FileStamp stamp;
      std::string file;
      if (host::FollowName(listing_path, &file, &stamp) != 0) file = listing_path;
      code = host::ExchangeNames(file, backup_path);
      if (code == host::kNoExchange) {
        code = ExchangeByCopy(listing.Cursor.Handle, file, backup_path);
      }
      listing_path = file;
    }
    if (code == 0) code = host::SyncParent(listing_path);
    if (code == 0 && host::ParentOf(backup_path) != host::ParentOf(listing_path)) {
      code = host::SyncParent(backup_path);
    }
  }
  CloseFile(&listing);
  if (code != 0) {
    WriteFailure(Join({shown, ": cannot restore from ", backup_shown, ": ", Reason(code)}));
    return PairEnd::kNextPair;
  }
  ConsoleWrite(Join({"Restored: ", shown, " from ", backup_shown, kCrLf}));
  AddRecord({"restored", shown, backup_shown});
  return PairEnd::kNextPair;
}

}  // namespace lstprune
