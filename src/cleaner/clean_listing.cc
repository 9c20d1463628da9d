#include "cleaner/clean_listing.h"

#include <cstdint>
#include <cstring>

#include "cleaner/presence.h"
#include "cleaner/replace_listing.h"
#include "cleaner/run_state.h"
#include "host/dir_index.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "services/console.h"
#include "services/error_state.h"
#include "services/line_file.h"

namespace lstprune {

namespace {

constexpr Text kNotice = "*** File Not On Disk! ***";
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kNoticeKeeps = 34;

// The current line; also the one field of the temporary file's record.
LineField LINE;
NameField EntryPath;

LineFile ListingFile;
LineFile TempFile;

void DeclareFiles() {
  ListingFile.NameSource = &Listing;
  ListingFile.Record = &LINE;
  // A listing with Unix line ends would read as one long line and lose the
  // rest when cut; refuse it instead.
  ListingFile.LineFeeds = BareLineFeed::kRefuse;
  TempFile.FixedName = "TEMP$$$.$$$";
  TempFile.Record = &LINE;
  TempFile.MayCreate = true;
}

// One error line for every record that did not reach the copy.
int ReportLostRecords() {
  if (ErrorCode == 0) return 0;
  int lost = TempFile.LostRecords > 0 ? TempFile.LostRecords : 1;
  for (int i = 0; i < lost; ++i) WriteErrorLine("Error Adding to Temp File: ");
  return lost;
}

// Forms EntryPath for the current line. Returns false when the joined path
// does not fit the field.
bool FormEntryPath() {
  Text directory = Directory.value();
  // An entry's first 12 characters hold its dot, so only the name's own
  // trailing blanks go.
  Text name = TrimRight(Slice(LINE.value(), 1, kNameWidth));
  const std::size_t size = directory.size() + 1 + name.size();
  if (size >= sizeof EntryPath.chars) {
    Assign(Join({directory, "\\", name}), &EntryPath);
    return false;
  }
  // Once for every entry: no string made on the way.
  char* path = EntryPath.chars;
  std::memcpy(path, directory.data(), directory.size());
  path[directory.size()] = '\\';
  std::memcpy(path + directory.size() + 1, name.data(), name.size());
  path[size] = '\0';
  return true;
}

bool IsFileEntry() {
  std::size_t dot = Find(".", Slice(LINE.value(), 1, kNameWidth));
  std::size_t blank = Find(" ", LINE.value());
  return blank != 0 && dot != 0 && blank > dot;
}

// Removes the copy while it is still held, so that the name is never
// another's file by then, and closes it.
void DropCopy() {
  host::RemoveHeld(TempFile.HostPath, TempFile.Cursor.Handle);
  CloseFile(&TempFile);
}

// Drops the copy and closes the listing: the listing stays as it was.
void Abandon() {
  DropCopy();
  CloseFile(&ListingFile);
}

}  // namespace

PairEnd CleanListing() {
  if (ListingFile.Record == nullptr) DeclareFiles();
  if (host::EscWaiting()) return PairEnd::kEndRun;

  OpenFile(&ListingFile, AccessCode);
  if (ErrorCode != 0) {
    WriteErrorLine("Error Opening Listing ", TrimRight(Listing.value()));
    return PairEnd::kEndRun;
  }
  CreateFile(&TempFile);
  OpenFile(&TempFile, AccessCode);
  if (ErrorCode != 0) {
    WriteErrorLine("Error Opening Temp File: ");
    CloseFile(&ListingFile);
    return PairEnd::kEndRun;
  }
  // A directory that is not there is no empty directory: cleaning against it
  // would drop every entry.
  host::DirectoryIndexScope index(NoDirectory ? Text() : Directory.value());
  ErrorNumber code = NoDirectory ? ErrorNumber{kPathNotFound} : index.code();
  if (code != 0) {
    SetError(code);
    WriteErrorLine("Error Opening Directory ", TrimRight(Directory.value()));
    Abandon();
    return PairEnd::kNextPair;
  }

  bool keeping = true;
  int lost = 0;
  bool read_failed = false;
  long untested = 0;
  bool looked_for_files = false;
  Rewind(&ListingFile);
  for (;;) {
    ReadNext(&ListingFile);
    if (ErrorCode == kEndOfFile) break;
    if (ErrorCode != 0) {
      WriteErrorLine("Error Reading Listing ", TrimRight(Listing.value()));
      read_failed = true;
      break;
    }
    if (IsFileEntry()) {
      // Only an entry uses its path, so only an entry pays for forming it.
      // A path cut to fit the field names another file: keep the entry.
      bool fits = FormEntryPath();
      if (!fits) ++untested;
      if (!looked_for_files && !NoDirectory) {
        looked_for_files = true;
        // An unmounted disk leaves an empty mount point: say so before every
        // entry tests absent.
        if (!host::IndexHoldsFiles()) {
          WriteWarning(
              Join({TrimRight(Listing.value()), ": its directory ", TrimRight(Directory.value()),
                    " holds no file at all; every entry tests absent (is its disk "
                    "mounted?)"}));
        }
      }
      std::uint8_t presence =
          fits ? TestPresence(EntryPath, OpenTest, Directory.value().size() + 1) : 0;
      if (presence == 0) {
        if (!BatchRun) ConsoleWrite(Join({"Keeping: ", EntryPath.value(), kCrLf}));
        keeping = true;
      } else {
        if (!BatchRun) {
          ConsoleWrite(Join({"Skipping: ", EntryPath.value(), " ", DecimalText(presence), kCrLf}));
        }
        keeping = false;
        if (NoticeMode) {
          Assign(Join(Slice(LINE.value(), 1, kNoticeKeeps), kNotice), &LINE);
          AppendRecord(&TempFile);
          lost += ReportLostRecords();
        }
      }
    }
    if (keeping) {
      AppendRecord(&TempFile);
      lost += ReportLostRecords();
    }
  }

  if (untested > 0) {
    WriteWarning(Join({TrimRight(Listing.value()), ": ", DecimalText(untested),
                       untested == 1 ? " entry kept untested: its path does not"
                                     : " entries kept untested: their paths do not",
                       " fit 63 characters; map a shorter drive with LSTPRUNE_DRIVES"}));
  }
  // The listing's mode, owner and group go to the copy before its sync, so
  // that a crash cannot keep the data and lose them.
  ErrorNumber ownership = host::CopyOwnership(ListingFile.Stamp, TempFile.Cursor.Handle);
  SyncFile(&TempFile);
  lost += ReportLostRecords();
  if (read_failed || lost > 0) {
    // A copy that lacks lines never takes the listing's place.
    Abandon();
    return PairEnd::kNextPair;
  }
  if (ownership != 0) {
    SetError(kAccessDenied);
    WriteErrorLine("Error Renaming Temp File: ");
    DropCopy();
    CloseFile(&ListingFile);
    return PairEnd::kNextPair;
  }
  // Both files stay open, and so locked, until the copy is in place: no
  // other run can take either name in between.
  // What the listing was when it was opened tells whether another program
  // changed it since.
  ReplaceListing({ListingFile.HostPath, ListingFile.Cursor.Handle, ListingFile.Stamp, {}},
                 TempFile.HostPath, TempFile.Cursor.Handle);
  CloseFile(&TempFile);
  CloseFile(&ListingFile);
  return PairEnd::kNextPair;
}

}  // namespace lstprune
