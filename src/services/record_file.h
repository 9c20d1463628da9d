// Fixed-record files: a file read as records of RecordWidth bytes laid back to
// back, the last one filled with blanks when the file ends short of it.
#ifndef LSTPRUNE_SERVICES_RECORD_FILE_H_
#define LSTPRUNE_SERVICES_RECORD_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "services/text.h"

namespace lstprune {

struct RecordFile {
  const NameField* NameSource = nullptr;
  char* Record = nullptr;  // RecordWidth bytes owned by the program
  std::uint16_t RecordWidth = 0;

  bool IsOpen = false;
  int Handle = -1;
  std::uint64_t FileSize = 0;
  std::uint64_t RecordStart = 0;
  std::uint64_t RecordBytes = 0;
  bool RewindPending = false;
  bool ReadSinceOpen = false;
  std::vector<char> ReadBuffer;
  std::uint64_t BufferStart = 0;
  std::size_t BufferFill = 0;
};

void OpenFile(RecordFile* file, std::uint8_t access);
void Rewind(RecordFile* file);
void ReadNext(RecordFile* file);
void CloseFile(RecordFile* file);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_RECORD_FILE_H_
