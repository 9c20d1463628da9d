#include "cleaner/replace_listing.h"

#include <vector>

#include "cleaner/generations.h"
#include "host/directory_sync.h"
#include "host/files.h"
#include "host/names.h"
#include "host/paths.h"
#include "host/signals.h"
#include "services/console.h"
#include "services/error_text.h"

namespace lstprune {

namespace {

constexpr Text kTempName = "TEMP$$$.$$$";

// A failed step's line, as the rename and delete services report; the
// host's reason names `file`.
void ReportFailure(Text literal, const Status& status, Text file) {
  WriteErrorLine(literal, AsRenameReports(status), file);
}

// Whether two host paths are one name in one directory (not merely two names
// of one file).
bool SameEntry(const std::string& a, const std::string& b) {
  return host::BaseName(a) == host::BaseName(b) &&
         host::SameFile(host::ParentOf(a), host::ParentOf(b));
}

// Gives the backup name a synced copy of the old listing, open as `fd`: the
// way when the backup's directory lies on another file system than the file.
Status CopyBackup(int fd, const std::string& backup_path) {
  std::string helper;
  int helper_fd = -1;
  Status status = host::CopyBeside(fd, backup_path, &helper, &helper_fd);
  if (!status.ok()) return status;
  status = host::RenameHeld(helper, helper_fd, backup_path);
  if (status.ok()) status = host::SyncParent(backup_path);
  if (!status.ok()) host::RemoveHeld(helper, helper_fd);
  host::Close(helper_fd);
  return status;
}

// Gives the old listing its backup name as a second name, so that the
// listing's own name never stands empty. The backup lies where the listing's
// name puts it, also when that name is a symbolic link to the file. Sets
// *moved when the file system has no hard links and the listing had to be
// renamed instead.
Status SaveBackup(const Pair& pair, const RunSettings& settings, const ListingToReplace& listing,
                  const NameField& backup_name, std::string* backup_path, bool* moved) {
  *moved = false;
  // The name the listing was opened by: a name with an inner blank names the
  // file before the blank, and so does its backup.
  std::string name = FileNameOf(pair.Listing.value());
  Status status = host::ResolveName(backup_name.value(), backup_path);
  if (!status.ok()) return status;
  // Never delete the listing to make room for its own backup. A backup that
  // is only a second name of the listing (a run stopped between link and
  // rename leaves one) is no such case: removing it leaves the listing whole.
  if (SameText(backup_name.value(), name) || SameEntry(listing.path, *backup_path) ||
      SameEntry(listing.file, *backup_path)) {
    return Refused(kAccessDenied, Doing::kLinking);
  }
  // Only now, with the listing sure to get a backup, do older ones move.
  if (settings.Backups > 1) {
    status = AgeGenerations(TrimRight(backup_name.value()), settings.Backups);
    if (!status.ok()) return status;
  }
  // An older backup; a read-only one stays and fails below.
  (void)host::Remove(*backup_path);
  status = host::Link(listing.file, *backup_path);
  if (status.Is(Detour::kNoHardLinks)) {
    status = host::Rename(listing.file, *backup_path);
    *moved = status.ok();
  }
  // A copied backup's directory is synced with the copy's rename.
  if (status.Is(Detour::kCrossDevice)) return CopyBackup(listing.fd, *backup_path);
  if (status.ok()) host::SyncParentLater(*backup_path);
  return status;
}

// The copy that takes the listing's place: the temporary file, or on the way
// across file systems a synced copy of it beside the listing.
struct Copy {
  std::string path;
  int fd = -1;
  bool beside = false;  // a helper file of our own, closed by the caller
};

// Brings the copy beside the listing when no rename can take it there.
Status BringBeside(const std::string& listing_path, Copy* copy) {
  Copy helper;
  helper.beside = true;
  Status status = host::CopyBeside(copy->fd, listing_path, &helper.path, &helper.fd);
  if (status.ok()) *copy = helper;
  return status;
}

// Renames the copy into the listing's place in one step, checking first that
// its name is still the file we wrote; its directory is synced before the run
// ends. *placed tells whether the rename was made.
Status PutInPlace(const std::string& listing_path, Copy* copy, bool* placed) {
  Status status = host::RenameHeld(copy->path, copy->fd, listing_path);
  if (status.Is(Detour::kCrossDevice) && !copy->beside) {
    // One file system by its device number, yet no rename across (a bind
    // mount): the copy goes beside the listing after all.
    status = BringBeside(listing_path, copy);
    if (status.ok()) status = host::RenameHeld(copy->path, copy->fd, listing_path);
  }
  *placed = status.ok();
  if (status.ok()) host::SyncParentLater(listing_path);
  return status;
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

bool ReplaceListing(const Pair& pair, const RunSettings& settings, ListingToReplace listing,
                    const std::string& temp_path, int temp_fd) {
  // A signal now would leave the replacement half done: it waits until the end.
  host::SignalHold hold;
  const Text shown = pair.ShownListing;
  // A listing that is a symbolic link: the file behind it is replaced in its
  // own directory, and the link stays.
  host::FileStamp now;
  Status changed = host::FollowName(listing.path, &listing.file, &now);
  if (!changed.ok()) listing.file = listing.path;
  host::FileStamp temp;
  host::StampOf(temp_fd, &temp);
  Copy copy{temp_path, temp_fd, false};
  Status status;
  // The copy is brought beside a listing on another file system, and synced,
  // before anything of the listing or its backup is touched: a full disk
  // there leaves both as they were.
  if (host::OnOtherFileSystem(temp, listing.file)) {
    status = BringBeside(listing.file, &copy);
  } else if (!host::StillNames(temp_path, temp_fd)) {
    // Someone put another file under our copy's name: it never goes in.
    status = Refused(kAccessDenied, Doing::kRenaming);
  }
  if (!status.ok()) {
    ReportFailure("Error Renaming Temp File: ", status, kTempName);
    return false;
  }
  // A program that writes the listing without the lock (the board adding an
  // upload, an editor) may have changed it since it was read: its change
  // must not be lost. The next run cleans it.
  if (copy.beside) changed = host::FollowName(listing.path, &listing.file, &now);
  if (!changed.ok() || !now.SameContent(listing.read)) {
    WriteErrorLine("Error Reading Listing ", shown, Refused(kAlreadyLocked, Doing::kReading));
    WriteWarning(Join(shown, " changed while it was being cleaned; left as it was"));
    host::RemoveHeld(temp_path, temp_fd);
    DropHelper(copy);
    return false;
  }
  bool placed = false;
  if (settings.NoBackup) {
    // The rename below replaces the old listing in one step; a listing that
    // could not have been removed is still reported where it was.
    if (status = host::Removable(listing.file); !status.ok()) {
      ReportFailure("Error Removing Original: ", status, shown);
    }
    if (status = PutInPlace(listing.file, &copy, &placed); !status.ok()) {
      ReportFailure("Error Renaming Temp File: ", status, kTempName);
    } else if (copy.beside) {
      host::RemoveHeld(temp_path, temp_fd);
    }
    DropHelper(copy);
    return placed;
  }
  NameField backup_name;
  std::string backup_path;
  bool moved = false;
  if (!FormBackupName(FileNameOf(pair.Listing.value()), &backup_name)) {
    status = Refused(kAccessDenied, Doing::kLinking);
  } else {
    status = SaveBackup(pair, settings, listing, backup_name, &backup_path, &moved);
  }
  if (!status.ok()) {
    // The user asked for a backup: without one the listing stays as it was.
    ReportFailure("Error Saving Backup: ", status, TrimRight(backup_name.value()));
    host::RemoveHeld(temp_path, temp_fd);
    DropHelper(copy);
    return false;
  }
  if (status = PutInPlace(listing.file, &copy, &placed); !status.ok()) {
    ReportFailure("Error Renaming Temp File: ", status, kTempName);
    // Without hard links the old listing went to the backup's name: back.
    if (moved) {
      if (host::Rename(backup_path, listing.file).ok()) {
        placed = false;
      } else {
        WriteWarning(Join({shown, ": the old listing could not be put back; it is ", backup_path}));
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
  Status status = host::SyncWaitingDirectories(&failed);
  if (status.ok()) return;
  // A rename whose directory did not reach the disk may not outlast a crash.
  for (std::size_t i = 0; i < failed.size(); ++i) {
    ReportFailure("Error Renaming Temp File: ", status, failed[i]);
  }
}

}  // namespace lstprune
