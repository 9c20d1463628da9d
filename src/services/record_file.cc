#include "services/record_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/files.h"
#include "host/names.h"
#include "services/error_state.h"

namespace lstprune {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

void OpenFile(RecordFile* file, std::uint8_t access) {
  ClearError();
  if (file->IsOpen) return SetError(kFileAlreadyOpen);
  std::string path;
  ErrorNumber code = host::ResolveName(FileNameOf(file->NameSource->value()), &path);
  if (code != 0) return SetError(code);
  try {
    file->Cursor.Buffer.resize(std::max<std::size_t>(kReadBlock, 2u * file->RecordWidth));
  } catch (const std::bad_alloc&) {
    return SetError(kInsufficientMemory);
  }
  int handle = -1;
  host::FileStamp stamp;
  code = host::Open(path, access, &handle, &stamp);
  const std::uint64_t size = stamp.size;
  if (code != 0) {
    ReleaseBuffer(&file->Cursor);
    return SetError(code);
  }
  file->IsOpen = true;
  StartCursor(&file->Cursor, handle, size);
}

void Rewind(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  file->Cursor.RewindPending = true;
}

void ReadNext(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  ReadCursor& cursor = file->Cursor;
  std::uint64_t start = NextRecordStart(cursor);
  if (start >= cursor.FileSize) return SetError(kEndOfFile);
  std::uint64_t want = std::min<std::uint64_t>(file->RecordWidth, cursor.FileSize - start);
  if (!Buffered(cursor, start, start + want)) {
    if (ErrorNumber code = ReadAhead(&cursor, start); code != 0) return SetError(code);
    if (cursor.BufferFill == 0) return SetError(kInvalidDataFile);
  }
  std::size_t have = static_cast<std::size_t>(
      std::min<std::uint64_t>(want, cursor.BufferStart + cursor.BufferFill - start));
  std::memcpy(file->Record, cursor.Buffer.data() + (start - cursor.BufferStart), have);
  std::memset(file->Record + have, ' ', file->RecordWidth - have);
  cursor.RecordStart = start;
  cursor.RecordBytes = have;
  cursor.RewindPending = false;
  cursor.ReadSinceOpen = true;
}

void CloseFile(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  host::Close(file->Cursor.Handle);
  file->Cursor.Handle = -1;
  file->IsOpen = false;
  ReleaseBuffer(&file->Cursor);
}

}  // namespace lstprune
