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

// A failed step as the rename services report it: missing, or refused.
std::string Reason(ErrorNumber code) {
  if (!IsMissing(code) && code != kInvalidDrive) code = kAccessDenied;
  return std::string(TrimRight(ErrorMessage(code)));
}

// Where the file system cannot exchange two names: a synced copy of the
// listing beside it, the backup renamed onto the listing's name (so that the
// name always holds a whole listing), then the copy under the backup's name.
// *restored tells whether the listing's name holds the backup by then.
ErrorNumber ExchangeByCopy(int listing_fd, const std::string& listing, const std::string& backup,
                           bool* restored) {
  std::string helper;
  int helper_fd = -1;
  ErrorNumber code = host::CopyBeside(listing_fd, listing, &helper, &helper_fd);
  if (code != 0) return code;
  if (code = host::MoveName(backup, listing); code != 0) {
    host::RemoveHeld(helper, helper_fd);
    host::Close(helper_fd);
    return code;
  }
  *restored = true;
  if (code = host::RenameHeld(helper, helper_fd, backup); code != 0) {
    // The old listing is whole in the copy: it stays there, named.
    WriteWarning(Join({TrimRight(Listing.value()),
                       ": the old listing could not take the backup's name; it is ", helper}));
  }
  host::Close(helper_fd);
  return code;
}

// Puts the backup under the listing's name, and the listing, when there is
// one, under the backup's; then syncs both directories. *listing_path
// becomes the file that took the backup.
ErrorNumber PutBackupInPlace(const LineFile& listing, bool listing_missing,
                             std::string* listing_path, const std::string& backup_path,
                             bool* restored) {
  // Half an exchange must never be what a signal leaves.
  host::SignalHold hold;
  ErrorNumber code = 0;
  if (listing_missing) {
    code = host::MoveName(backup_path, *listing_path);
    *restored = code == 0;
  } else {
    // A listing that is a symbolic link: the file behind it takes the
    // backup's place, as the real run replaced that file.
    host::FileStamp stamp;
    std::string file;
    if (host::FollowName(*listing_path, &file, &stamp) == 0) *listing_path = file;
    code = host::ExchangeNames(*listing_path, backup_path);
    *restored = code == 0;
    if (code == host::kNoExchange) {
      code = ExchangeByCopy(listing.Cursor.Handle, *listing_path, backup_path, restored);
    }
  }
  if (code == 0) code = host::SyncParent(*listing_path);
  if (code == 0 && host::ParentOf(backup_path) != host::ParentOf(*listing_path)) {
    code = host::SyncParent(backup_path);
  }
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
  bool listing_missing = IsMissing(ErrorCode);
  if (ErrorCode != 0 && !listing_missing) {
    WriteErrorLine("Error Opening Listing ", shown);
    return Settings.KeepGoing && BatchRun ? PairEnd::kNextPair : PairEnd::kEndRun;
  }
  std::string listing_path, backup_path;
  ErrorNumber code = host::ResolveName(name, &listing_path);
  if (code == 0 && (!formed || SameText(backup_shown, name))) code = kAccessDenied;
  if (code == 0) code = host::ResolveName(backup_shown, &backup_path);
  if (code == 0) code = host::Movable(backup_path);
  if (IsMissing(code)) {
    WriteFailure(Join({shown, ": no backup ", backup_shown, " to restore"}));
    CloseFile(&listing);
    return PairEnd::kNextPair;
  }
  bool restored = false;
  if (code == 0) {
    code = PutBackupInPlace(listing, listing_missing, &listing_path, backup_path, &restored);
  }
  CloseFile(&listing);
  if (!restored) {
    WriteFailure(Join({shown, ": cannot restore from ", backup_shown, ": ", Reason(code)}));
    return PairEnd::kNextPair;
  }
  // Restored, yet a later step failed: a sync, or the old listing's new name.
  if (code != 0) {
    WriteFailure(Join(
        {shown, ": restored from ", backup_shown, ", but not all of it lasts: ", Reason(code)}));
  }
  ConsoleWrite(Join({"Restored: ", shown, " from ", backup_shown, kCrLf}));
  AddRecord({"restored", shown, backup_shown});
  return PairEnd::kNextPair;
}

}  // namespace lstprune
