#include "cleaner/scan_listing.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cleaner/presence.h"
#include "cleaner/update_entry.h"
#include "host/dir_index.h"
#include "services/console.h"
#include "services/report.h"

namespace lstprune {

namespace {

constexpr Text kNotice = "*** File Not On Disk! ***";
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kNoticeKeeps = 34;

// A line is an entry when a dot within its first 12 characters comes before
// the first blank of the line.
bool IsFileEntry(const LineField& line) {
  const char* chars = line.chars;
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    if (chars[i] == ' ') return false;
    if (chars[i] == '.')
      return std::memchr(chars + i + 1, ' ', sizeof line.chars - i - 1) != nullptr;
  }
  return false;
}

// Whether the entry's 12-column name holds a blank with more of the name
// after it: a listing not in PCBoard's padded layout, whose entries name no
// file.
bool BlankInsideName(const LineField& line) {
  Text name = TrimRight(Slice(line.value(), 1, kNameWidth));
  return name.find(' ') != Text::npos;
}

// Forms *entry_path for `line` from the pair's `directory`; *entry gets its
// value. Returns false when the joined path does not fit the field.
bool FormEntryPath(Text directory, const LineField& line, NameField* entry_path, Text* entry) {
  // An entry's first 12 characters hold its dot, so only the name's own
  // trailing blanks go.
  Text name = TrimRight(Slice(line.value(), 1, kNameWidth));
  const std::size_t size = directory.size() + 1 + name.size();
  if (size >= sizeof entry_path->chars) {
    Assign(Join({directory, "\\", name}), entry_path);
    *entry = entry_path->value();
    // Untested, the entry still names its file: it is not unlisted.
    host::MarkNamed(TrimRight(Join({directory, "\\", name})));
    return false;
  }
  // Once for every entry: no string made on the way.
  char* path = entry_path->chars;
  std::memcpy(path, directory.data(), directory.size());
  path[directory.size()] = '\\';
  std::memcpy(path + directory.size() + 1, name.data(), name.size());
  path[size] = '\0';
  // A NUL in the name ends the field's value there.
  *entry = std::memchr(name.data(), '\0', name.size()) == nullptr ? Text(path, size)
                                                                  : entry_path->value();
  return true;
}

// A "gone" or "dropped" record with the line as it stands in the listing.
void RecordLine(const LineReader& reader, Text kind, long number, std::string* storage) {
  if (!ReportWanted()) return;
  Text line;
  (void)reader.LineAsRead(storage, &line);
  AddLineRecord(kind, number, line);
}

}  // namespace

Scan ScanListing(const Pair& pair, const RunSettings& settings, LineReader* reader, Copy* copy) {
  // The pair's directory, as every entry's path begins.
  const Text directory = pair.Directory.value();
  Scan scan;
  PairCounts& counts = scan.counts;
  LineField line;
  NameField entry_path;
  std::string storage;   // for a line that must be read again for the report
  std::string updating;  // for a line that --update rewrites
  bool keeping = true;
  bool looked_for_files = false;
  long unpadded_gone = 0;  // entries gone with a blank inside their name
  for (;;) {
    Status status = reader->Next(&line);
    if (status.code == kEndOfFile) break;
    if (!status.ok()) {
      WriteErrorLine("Error Reading Listing ", pair.ShownListing, status);
      scan.whole = false;
      break;
    }
    ++counts.lines_read;
    if (IsFileEntry(line)) {
      ++counts.entries;
      // Only an entry uses its path, so only an entry pays for forming it.
      // A path cut to fit the field names another file: keep the entry.
      Text entry;
      bool fits = FormEntryPath(directory, line, &entry_path, &entry);
      if (!fits) ++counts.untested;
      if (!looked_for_files && !pair.NoDirectory) {
        looked_for_files = true;
        // An unmounted disk leaves an empty mount point: say so before every
        // entry tests absent.
        if (!host::IndexHoldsFiles()) {
          WriteWarning(Join({pair.ShownListing, ": its directory ", pair.ShownDirectory,
                             " holds no file at all; every entry tests absent (is its disk "
                             "mounted?)"}));
        }
      }
      Text found;  // the host name of the file found, for --update only
      std::uint8_t presence =
          fits ? TestPresence(entry_path, entry, settings.OpenTest, FileAccess(settings),
                              directory.size() + 1, settings.Update ? &found : nullptr)
               : 0;
      if (presence == 0) {
        if (!settings.BatchRun) ConsoleWrite({"Keeping: ", entry, kCrLf});
        keeping = true;
        // An entry kept untested is left alone.
        if (settings.Update && fits) {
          UpdateEntry(pair.ShownListing, found, *reader, counts.lines_read, reader->StoredEnd(),
                      &line, &counts, &updating);
        }
      } else {
        if (!settings.BatchRun) {
          ConsoleWrite({"Skipping: ", entry, " ", DecimalText(presence), kCrLf});
        }
        keeping = false;
        ++counts.gone;
        if (BlankInsideName(line)) ++unpadded_gone;
        RecordLine(*reader, "gone", counts.lines_read, &storage);
        if (settings.NoticeMode) {
          Assign(Join(Slice(line.value(), 1, kNoticeKeeps), kNotice), &line);
          ++counts.lines_written;
          copy->Add(line, kRecordWidth);
        }
      }
    } else if (!keeping) {
      RecordLine(*reader, "dropped", counts.lines_read, &storage);
    }
    // The line as read: the reader knows where its characters end.
    if (keeping) {
      ++counts.lines_written;
      copy->Add(line, reader->StoredEnd());
    }
  }
  if (counts.untested > 0) {
    WriteWarning(Join({pair.ShownListing, ": ", DecimalText(counts.untested),
                       counts.untested == 1 ? " entry kept untested: its path does not"
                                            : " entries kept untested: their paths do not",
                       " fit 63 characters; map a shorter drive with LSTPRUNE_DRIVES"}));
  }
  if (unpadded_gone > 0) {
    WriteWarning(Join({pair.ShownListing, ": ", DecimalText(unpadded_gone),
                       unpadded_gone == 1 ? " entry has a blank inside its 12-character name"
                                          : " entries have a blank inside their 12-character name",
                       " (not PCBoard's padded layout); ",
                       unpadded_gone == 1 ? "it tests absent" : "they test absent"}));
  }
  return scan;
}

}  // namespace lstprune
