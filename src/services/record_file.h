// Fixed-record files: a file read as records of RecordWidth bytes laid back to
// back, the last one filled with blanks when the file ends short of it.
#ifndef LSTPRUNE_SERVICES_RECORD_FILE_H_
#define LSTPRUNE_SERVICES_RECORD_FILE_H_

#include <cstdint>

#include "services/read_cursor.h"
#include "services/text.h"

namespace lstprune {

struct RecordFile {
  // Set by the caller.
  const NameField* NameSource = nullptr;
  char* Record = nullptr;  // RecordWidth bytes owned by the program
  std::uint16_t RecordWidth = 0;

  // Kept by the operations.
  bool IsOpen = false;
  ReadCursor Cursor;
};

void OpenFile(RecordFile* file, std::uint8_t access);
void Rewind(RecordFile* file);
void ReadNext(RecordFile* file);
void CloseFile(RecordFile* file);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_RECORD_FILE_H_
