#include "cleaner/clean_listing.h"

#include <cstdint>
#include <cstring>

#include "cleaner/presence.h"
#include "cleaner/replace_listing.h"
#include "cleaner/run_state.h"
#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "cleaner/unlisted.h"
#include "host/dir_index.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "host/names.h"
#include "services/console.h"
#include "services/error_state.h"
#include "services/line_file.h"
#include "services/report.h"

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

// Forms EntryPath for the current line from the pair's `directory`; *entry
// gets its value. Returns false when the joined path does not fit the field.
bool FormEntryPath(Text directory, Text* entry) {
  // An entry's first 12 characters hold its dot, so only the name's own
  // trailing blanks go.
  Text name = TrimRight(Slice(LINE.value(), 1, kNameWidth));
  const std::size_t size = directory.size() + 1 + name.size();
  if (size >= sizeof EntryPath.chars) {
    Assign(Join({directory, "\\", name}), &EntryPath);
    *entry = EntryPath.value();
    // Untested, the entry still names its file: it is not unlisted.
    host::MarkNamed(TrimRight(Join({directory, "\\", name})));
    return false;
  }
  // Once for every entry: no string made on the way.
  char* path = EntryPath.chars;
  std::memcpy(path, directory.data(), directory.size());
  path[directory.size()] = '\\';
  std::memcpy(path + directory.size() + 1, name.data(), name.size());
  path[size] = '\0';
  // A NUL in the name ends the field's value there.
  *entry =
      std::memchr(name.data(), '\0', name.size()) == nullptr ? Text(path, size) : EntryPath.value();
  return true;
}

// A line is an entry when a dot within its first 12 characters comes before
// the first blank of the line.
bool IsFileEntry() {
  const char* line = LINE.chars;
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    if (line[i] == ' ') return false;
    if (line[i] == '.') return std::memchr(line + i + 1, ' ', sizeof LINE.chars - i - 1) != nullptr;
  }
  return false;
}

// Removes the copy while it is still held, so that the name is never
// another's file by then, and closes it.
void DropCopy() {
  host::RemoveHeld(TempFile.HostPath, TempFile.Cursor.Handle);
  CloseFile(&TempFile);
}

// Drops the copy and closes the listing: the listing stays as it was.
void Abandon() {
  if (!Settings.DryRun) DropCopy();
  CloseFile(&ListingFile);
}

// Adds the current line to the copy. A dry run makes no copy and only counts.
void AddToCopy(PairCounts* counts, int* lost, std::size_t blanks_from = kRecordWidth) {
  ++counts->lines_written;
  if (Settings.DryRun) return;
  AppendRecord(&TempFile, blanks_from);
  *lost += ReportLostRecords();
}

// A "gone" or "dropped" record with the line as it stands in the listing.
void RecordLine(Text kind, long number) {
  if (!ReportWanted()) return;
  static std::string storage;  // for a line that must be read again
  Text line;
  (void)LineAsRead(ListingFile, &storage, &line);
  AddLineRecord(kind, number, line);
}

// The pair's record: its names as the console gives them and as the host
// found them.
void RecordPair() {
  if (!ReportWanted()) return;
  std::string listing_path, directory_path;
  (void)host::ResolveName(FileName(ListingFile), &listing_path);
  if (!NoDirectory) {
    Text directory = Directory.value();
    (void)host::ResolveName(directory.empty() ? Text("\\") : directory, &directory_path);
  }
  AddRecord({"pair", TrimRight(Listing.value()), TrimRight(Directory.value()),
             host::AbsolutePath(listing_path), host::AbsolutePath(directory_path)});
}

// --max-gone: a scan that finds far more gone than expected points at a
// wrong directory or an unmounted disk rather than at deleted files; says so
// on standard error when it holds the listing back. A listing without
// entries loses none.
bool TooManyGone(const PairCounts& counts) {
  if (!Settings.MaxGoneSet || counts.entries == 0) return false;
  unsigned long long gone = static_cast<unsigned long long>(counts.gone);
  unsigned long long entries = static_cast<unsigned long long>(counts.entries);
  bool too_many =
      Settings.MaxGonePercent ? gone * 100 > Settings.MaxGone * entries : gone > Settings.MaxGone;
  if (too_many) {
    WriteFailure(Join({TrimRight(Listing.value()), ": ", DecimalText(counts.gone), " of ",
                       DecimalText(counts.entries), " entries gone, more than --max-gone=",
                       Settings.MaxGoneText, " allows; left as it was"}));
  }
  return too_many;
}

// Whether the synced copy holds the listing's bytes: looked at only when the
// sizes agree, and read whole only then.
ErrorNumber SameAsListing(bool* same) {
  *same = false;
  host::FileStamp listing, copy;
  ErrorNumber code = host::StampOf(ListingFile.Cursor.Handle, &listing);
  if (code == 0) code = host::StampOf(TempFile.Cursor.Handle, &copy);
  if (code != 0 || listing.size != copy.size) return code;
  return host::SameBytes(ListingFile.Cursor.Handle, TempFile.Cursor.Handle, same);
}

}  // namespace

PairEnd CleanListing() {
  if (ListingFile.Record == nullptr) DeclareFiles();
  if (host::EscWaiting()) return PairEnd::kEndRun;
  // The pair's report records go out together when it ends, however it ends.
  PairRecords records(TrimRight(Listing.value()));
  RecordPair();

  OpenFile(&ListingFile, AccessCode);
  if (ErrorCode != 0) {
    WriteErrorLine("Error Opening Listing ", TrimRight(Listing.value()));
    // Unattended, one unreadable listing need not cost the others their night.
    return Settings.KeepGoing && BatchRun ? PairEnd::kNextPair : PairEnd::kEndRun;
  }
  // A dry run makes no copy, so the copy's errors are not foreseen.
  if (!Settings.DryRun) {
    CreateFile(&TempFile);
    OpenFile(&TempFile, AccessCode);
    if (ErrorCode != 0) {
      WriteErrorLine("Error Opening Temp File: ");
      CloseFile(&ListingFile);
      return PairEnd::kEndRun;
    }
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

  // The pair's directory, as every entry's path begins.
  const Text directory = Directory.value();
  PairCounts counts;
  bool keeping = true;
  int lost = 0;
  bool read_failed = false;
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
    ++counts.lines_read;
    if (IsFileEntry()) {
      ++counts.entries;
      // Only an entry uses its path, so only an entry pays for forming it.
      // A path cut to fit the field names another file: keep the entry.
      Text entry;
      bool fits = FormEntryPath(directory, &entry);
      if (!fits) ++counts.untested;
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
          fits ? TestPresence(EntryPath, entry, OpenTest, directory.size() + 1) : 0;
      if (presence == 0) {
        if (!BatchRun) ConsoleWrite({"Keeping: ", entry, kCrLf});
        keeping = true;
      } else {
        if (!BatchRun) {
          ConsoleWrite({"Skipping: ", entry, " ", DecimalText(presence), kCrLf});
        }
        keeping = false;
        ++counts.gone;
        RecordLine("gone", counts.lines_read);
        if (NoticeMode) {
          Assign(Join(Slice(LINE.value(), 1, kNoticeKeeps), kNotice), &LINE);
          AddToCopy(&counts, &lost);
        }
      }
    } else if (!keeping) {
      RecordLine("dropped", counts.lines_read);
    }
    // The line as read: the reader knows where its characters end.
    if (keeping) AddToCopy(&counts, &lost, ListingFile.StoredEnd);
  }
  if (counts.untested > 0) {
    WriteWarning(Join({TrimRight(Listing.value()), ": ", DecimalText(counts.untested),
                       counts.untested == 1 ? " entry kept untested: its path does not"
                                            : " entries kept untested: their paths do not",
                       " fit 63 characters; map a shorter drive with LSTPRUNE_DRIVES"}));
  }
  // Only a listing read whole tells which files it names.
  if (Settings.Unlisted && !read_failed) ListUnlisted(ListingFile.HostPath);

  if (!read_failed && TooManyGone(counts)) {
    Abandon();
    counts.outcome = Outcome::kHeldBack;
    EndScannedPair(TrimRight(Listing.value()), counts);
    return PairEnd::kNextPair;
  }

  if (Settings.DryRun) {
    CloseFile(&ListingFile);
    counts.outcome = read_failed ? Outcome::kLeftAsItWas : Outcome::kWouldBeReplaced;
    EndScannedPair(TrimRight(Listing.value()), counts);
    return PairEnd::kNextPair;
  }

  // The listing's mode, owner and group go to the copy before its sync, so
  // that a crash cannot keep the data and lose them.
  ErrorNumber ownership = host::CopyOwnership(ListingFile.Stamp, TempFile.Cursor.Handle);
  SyncFile(&TempFile);
  lost += ReportLostRecords();
  if (read_failed || lost > 0) {
    // A copy that lacks lines never takes the listing's place.
    Abandon();
    EndScannedPair(TrimRight(Listing.value()), counts);
    return PairEnd::kNextPair;
  }
  if (Settings.SkipUnchanged && counts.gone == 0) {
    bool same = false;
    ErrorNumber code = SameAsListing(&same);
    if (code != 0) {
      // Not knowing whether it changed, the listing and its backups stay.
      SetError(code);
      WriteErrorLine("Error Reading Listing ", TrimRight(Listing.value()));
    }
    if (code != 0 || same) {
      Abandon();
      if (same) counts.outcome = Outcome::kUnchanged;
      EndScannedPair(TrimRight(Listing.value()), counts);
      return PairEnd::kNextPair;
    }
  }
  if (ownership != 0) {
    SetError(kAccessDenied);
    WriteErrorLine("Error Renaming Temp File: ");
    DropCopy();
    CloseFile(&ListingFile);
    EndScannedPair(TrimRight(Listing.value()), counts);
    return PairEnd::kNextPair;
  }
  // Both files stay open, and so locked, until the copy is in place: no
  // other run can take either name in between. What the listing was when it
  // was opened tells whether another program changed it since.
  bool replaced =
      ReplaceListing({ListingFile.HostPath, ListingFile.Cursor.Handle, ListingFile.Stamp, {}},
                     TempFile.HostPath, TempFile.Cursor.Handle);
  CloseFile(&TempFile);
  CloseFile(&ListingFile);
  counts.outcome = replaced ? Outcome::kReplaced : Outcome::kLeftAsItWas;
  EndScannedPair(TrimRight(Listing.value()), counts);
  return PairEnd::kNextPair;
}

}  // namespace lstprune
