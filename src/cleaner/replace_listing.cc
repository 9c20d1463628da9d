#include "cleaner/replace_listing.h"

#include <vector>

#include "cleaner/generations.h"
#include "cleaner/run_state.h"
#include "cleaner/settings.h"
#include "host/directory_sync.h"
#include "host/files.h"
#include "host/names.h"
#include "host/paths.h"
#include "host/signals.h"
#include "services/console.h"
#include "services/error_state.h"

namespace lstprune {

namespace {

NameField BackupName;

void ReportFailure(Text literal, ErrorNumber code) {
  // As the rename and delete services report: a missing file, or refused.
  if (code != kFileNotFound && code != kInvalidDrive) code = kAccessDenied;
  SetError(code);
  WriteErrorLine(literal);
}

// Whether two host paths are one name in one directory (not merely two names
// of one file).
bool SameEntry(const std::string& a, const std::string& b) {
  return host::BaseName(a) == host::BaseName(b) &&
         host::SameFile(host::ParentOf(a), host::ParentOf(b));
}

// Gives the old listing its backup name as a second name, so that the
// listing's own name never stands empty. The backup lies where the listing's
// name puts it, also when that name is a symbolic link to the file. Sets
// *moved when the file system has no hard links and the listing had to be
// renamed instead.
ErrorNumber SaveBackup(const ListingToReplace& listing, std::string* backup_path, bool* moved) {
  *moved = false;
  // The name the listing was opened by: a name with an inner blank names the
  // file before the blank, and so does its backup.
  std::string name = FileNameOf(Listing.value());
  if (!FormBackupName(name, &BackupName)) return kAccessDenied;
  ErrorNumber code = host::ResolveName(BackupName.value(), backup_path);
  if (code != 0) return code;
  // Never delete the listing to make room for its own backup. A backup that
  // is only a second name of the listing (a run stopped between link and
  // rename leaves one) is no such case: removing it leaves the listing whole.
  if (SameText(BackupName.value(), name) || SameEntry(listing.path, *backup_path) ||
      SameEntry(listing.file, *backup_path)) {
    return kAccessDenied;
  }
  // The new backup stands under a name of its own before any older one moves
  // or goes: a crash at any step leaves no fewer backups than before.
  std::string own;
  int own_fd = -1;
  code = host::LinkBeside(listing.file, *backup_path, &own);
  if (code == host::kNoHardLinks && Settings.Backups <= 1) {
    // The old listing itself becomes the backup, replacing the older one in
    // one step.
    code = host::Rename(listing.file, *backup_path);
    *moved = code == 0;
    if (code == 0) host::SyncParentLater(*backup_path);
    return code;
  }
  if (code == host::kNoHardLinks || code == host::kCrossDevice) {
    code = host::CopyBeside(listing.fd, *backup_path, &own, &own_fd);
  }
  if (code != 0) return code;
  if (Settings.Backups > 1) {
    code = host::SyncParent(own);
    if (code == 0) code = AgeGenerations(TrimRight(BackupName.value()), Settings.Backups);
  }
  if (code == 0) code = host::RenameOnto(own, *backup_path);
  // A backup that was already a second name of the listing keeps that name,
  // and ours goes.
  host::RemoveIfThere(own);
  host::Close(own_fd);
  if (code == 0) host::SyncParentLater(*backup_path);
  return code;
}

// The copy that takes the listing's place: the temporary file, or on the way
// across file systems a synced copy of it beside the listing.
struct Copy {
  std::string path;
  int fd = -1;
  bool beside = false;  // a helper file of our own, closed by the caller
};

// Brings the copy beside the listing when no rename can take it there.
ErrorNumber BringBeside(const std::string& listing_path, Copy* copy) {
  Copy helper;
  helper.beside = true;
  ErrorNumber code = host::CopyBeside(copy->fd, listing_path, &helper.path, &helper.fd);
  if (code == 0) *copy = helper;
  return code;
}

// Renames the copy into the listing's place in one step, checking first that
// its name is still the file we wrote; its directory is synced before the run
// ends. *placed tells whether the rename was made.
ErrorNumber PutInPlace(const std::string& listing_path, Copy* copy, bool* placed) {
  ErrorNumber code = host::RenameHeld(copy->path, copy->fd, listing_path);
  if (code == host::kCrossDevice && !copy->beside) {
    // One file system by its device number, yet no rename across (a bind
    // mount): the copy goes beside the listing after all.
    code = BringBeside(listing_path, copy);
    if (code == 0) code = host::RenameHeld(copy->path, copy->fd, listing_path);
  }
  *placed = code == 0;
  if (code == 0) host::SyncParentLater(listing_path);
  return code;
}

// Closes a helper copy, removing it first where it did not take the
// listing's place.
void DropHelper(const Copy& copy) {
  if (!copy.beside) return;
  host::RemoveHeld(copy.path, copy.fd);
  host::Close(copy.fd);
}

}  // namespace

bool FormBackupName(Text listing, NameField* backup_name) {
  Assign(listing, backup_name);
  std::size_t name_start = listing.find_last_of("\\/:");
  name_start = name_start == Text::npos ? 0 : name_start + 1;
  std::size_t dot = Find(".", listing.substr(name_start));
  std::string joined;
  if (dot != 0) {
    joined = Join(Slice(backup_name->value(), 1, name_start + dot), "BAK");
  } else {
    joined = Join(TrimRight(backup_name->value()), ".BAK");
  }
  Assign(joined, backup_name);
  return joined.size() < sizeof backup_name->chars;
}

bool ReplaceListing(ListingToReplace listing, const std::string& temp_path, int temp_fd) {
  // A signal now would leave the replacement half done: it waits until the end.
  host::SignalHold hold;
  // A listing that is a symbolic link: the file behind it is replaced in its
  // own directory, and the link stays.
  host::FileStamp now;
  ErrorNumber changed = host::FollowName(listing.path, &listing.file, &now);
  if (changed != 0) listing.file = listing.path;
  host::FileStamp temp;
  host::StampOf(temp_fd, &temp);
  Copy copy{temp_path, temp_fd, false};
  ErrorNumber code = 0;
  // The copy is brought beside a listing on another file system, and synced,
  // before anything of the listing or its backup is touched: a full disk
  // there leaves both as they were.
  if (host::OnOtherFileSystem(temp, listing.file)) {
    code = BringBeside(listing.file, &copy);
  } else if (!host::StillNames(temp_path, temp_fd)) {
    // Someone put another file under our copy's name: it never goes in.
    code = kAccessDenied;
  }
  if (code != 0) {
    ReportFailure("Error Renaming Temp File: ", code);
    return false;
  }
  // A program that writes the listing without the lock (the board adding an
  // upload, an editor) may have changed it since it was read: its change
  // must not be lost. The next run cleans it.
  if (copy.beside) changed = host::FollowName(listing.path, &listing.file, &now);
  if (changed != 0 || !now.SameContent(listing.read)) {
    SetError(kAlreadyLocked);
    WriteErrorLine("Error Reading Listing ", TrimRight(Listing.value()));
    WriteWarning(
        Join(TrimRight(Listing.value()), " changed while it was being cleaned; left as it was"));
    host::RemoveHeld(temp_path, temp_fd);
    DropHelper(copy);
    return false;
  }
  bool placed = false;
  if (NoBackup) {
    // The rename below replaces the old listing in one step; a listing that
    // could not have been removed is still reported where it was.
    if (code = host::Removable(listing.file); code != 0) {
      ReportFailure("Error Removing Original: ", code);
    }
    if (code = PutInPlace(listing.file, &copy, &placed); code != 0) {
      ReportFailure("Error Renaming Temp File: ", code);
    } else if (copy.beside) {
      host::RemoveHeld(temp_path, temp_fd);
    }
    DropHelper(copy);
    return placed;
  }
  std::string backup_path;
  bool moved = false;
  if (code = SaveBackup(listing, &backup_path, &moved); code != 0) {
    // The user asked for a backup: without one the listing stays as it was.
    ReportFailure("Error Saving Backup: ", code);
    host::RemoveHeld(temp_path, temp_fd);
    DropHelper(copy);
    return false;
  }
  if (code = PutInPlace(listing.file, &copy, &placed); code != 0) {
    ReportFailure("Error Renaming Temp File: ", code);
    // Without hard links the old listing went to the backup's name: back.
    if (moved) {
      if (host::Rename(backup_path, listing.file) == 0) {
        placed = false;
      } else {
        WriteWarning(Join({TrimRight(Listing.value()),
                           ": the old listing could not be put back; it is ", backup_path}));
      }
    }
  } else if (copy.beside) {
    host::RemoveHeld(temp_path, temp_fd);
  }
  DropHelper(copy);
  return placed;
}

void SyncReplacedDirectories() {
  std::vector<std::string> failed;
  if (host::SyncWaitingDirectories(&failed) == 0) return;
  // A rename whose directory did not reach the disk may not outlast a crash.
  for (std::size_t i = 0; i < failed.size(); ++i) {
    ReportFailure("Error Renaming Temp File: ", kAccessDenied);
  }
}

}  // namespace lstprune
