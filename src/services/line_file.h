// Line files: text files read and written one line at a time through a
// 255-character record. Reading and appending an unchanged record is how a
// listing line is copied, so these rules decide what a kept line looks like:
// TABs expanded, trailing blanks dropped, cut at 255 characters, CR LF ended.
#ifndef LSTPRUNE_SERVICES_LINE_FILE_H_
#define LSTPRUNE_SERVICES_LINE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/files.h"
#include "services/read_cursor.h"
#include "services/text.h"

namespace lstprune {

constexpr std::size_t kRecordWidth = 255;

// What a line feed that does not follow a carriage return means to a reader.
enum class BareLineFeed {
  kStore,     // a character of the line, like any other byte
  kRefuse,    // the file is not read further: code 36; so is a line that
              // holds a lone CR and must be cut (CR-ended lines)
  kEndsLine,  // a line end, like CR LF
};

struct LineFile {
  // Set by the caller.
  // Where the name is read at each operation: a name field, or a fixed name.
  const NameField* NameSource = nullptr;
  Text FixedName;
  LineField* Record = nullptr;
  bool MayCreate = false;
  BareLineFeed LineFeeds = BareLineFeed::kStore;
  // Makes CloseFile bring appended records to stable storage.
  bool SyncOnClose = false;
  // Where the blank that ends the name is looked for: a directory in front of
  // the file name may hold blanks of its own.
  std::size_t NameBlankFrom = 0;

  // Kept by the operations.
  bool IsOpen = false;
  std::uint8_t Access = 0;
  std::string HostPath;   // resolved when the file was opened
  host::FileStamp Stamp;  // the file as it was opened
  // Where the record that ReadNext stored last ends: blanks from there on.
  std::size_t StoredEnd = kRecordWidth;
  ReadCursor Cursor;
  // Records that an AppendRecord, SyncFile or CloseFile found lost (it then
  // leaves code 5).
  int LostRecords = 0;

  // A file that may be created is made new by CreateFile, which keeps it open
  // and locked for OpenFile: its name is never opened again, so nobody can
  // slip another file under it in between.
  int CreatedHandle = -1;
  std::string CreatedPath;
  ErrorNumber CreateCode = 0;  // what OpenFile reports when CreateFile made nothing
  bool CreateTried = false;

  // Appends are collected here and written in blocks. A file may end in the
  // Ctrl-Z bytes that DOS editors leave as an end mark; the first append looks
  // for them, and appends start where they begin, so that the records added
  // are not hidden behind the mark.
  bool TrailerCheckPending = false;
  std::vector<char> WriteBuffer;            // kept at its full size
  std::size_t WriteFill = 0;                // bytes of it that wait to be written
  std::vector<std::uint32_t> BufferedEnds;  // where each buffered record ends
  std::uint64_t WriteStart = 0;             // file offset of WriteBuffer[0]
  bool Appended = false;
};

// The name that the operations hand to the host: the name source up to its
// first blank, a to z in upper case.
std::string FileName(const LineFile& file);

void OpenFile(LineFile* file, std::uint8_t access);
void CreateFile(LineFile* file);
void Rewind(LineFile* file);
void ReadNext(LineFile* file);
// The bytes of the line that ReadNext took last, as they stand in the file
// (before TABs are expanded or the line is cut), without the CR LF or Ctrl-Z
// that ended it, as *line: a view of the read buffer, or of `storage` where
// the line had to be read again. Valid until the next operation on the file.
// Returns 0 or the code of a failed read.
ErrorNumber LineAsRead(const LineFile& file, std::string* storage, Text* line);
// `blanks_from`: where the record is known to hold only blanks from on (a
// record as ReadNext left it: its StoredEnd), so that finding its end takes
// no scan of the blanks.
void AppendRecord(LineFile* file, std::size_t blanks_from);
void AppendRecord(LineFile* file);
// Writes the appended records and brings them to stable storage, leaving the
// file open (and locked). Lost records are counted as by CloseFile.
void SyncFile(LineFile* file);
void CloseFile(LineFile* file);
void RemoveFile(LineFile* file);
}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_LINE_FILE_H_
