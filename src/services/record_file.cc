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
    file->ReadBuffer.resize(std::max<std::size_t>(kReadBlock, 2u * file->RecordWidth));
  } catch (const std::bad_alloc&) {
    return SetError(kInsufficientMemory);
  }
  int handle = -1;
  code = host::Open(path, access, &handle);
  std::uint64_t size = 0;
  if (code == 0) {
    code = host::SizeOf(handle, &size);
    if (code != 0) host::Close(handle);
  }
  if (code != 0) {
    std::vector<char>().swap(file->ReadBuffer);
    return SetError(code);
  }
  file->IsOpen = true;
  file->Handle = handle;
  file->FileSize = size;
  file->RecordStart = 0;
  file->RecordBytes = 0;
  file->RewindPending = false;
  file->ReadSinceOpen = false;
  file->BufferStart = 0;
  file->BufferFill = 0;
}

void Rewind(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  file->RewindPending = true;
}

void ReadNext(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  std::uint64_t start =
      (file->RewindPending || !file->ReadSinceOpen) ? 0 : file->RecordStart + file->RecordBytes;
  if (start >= file->FileSize) return SetError(kEndOfFile);
  std::uint64_t want = std::min<std::uint64_t>(file->RecordWidth, file->FileSize - start);
  if (start < file->BufferStart || start + want > file->BufferStart + file->BufferFill) {
    std::size_t got = 0;
    ErrorNumber code =
        host::ReadAt(file->Handle, start, file->ReadBuffer.data(), file->ReadBuffer.size(), &got);
    file->BufferStart = start;
    file->BufferFill = got;
    if (code != 0) return SetError(code);
    if (got == 0) return SetError(kInvalidDataFile);
  }
  std::size_t have = static_cast<std::size_t>(
      std::min<std::uint64_t>(want, file->BufferStart + file->BufferFill - start));
  std::memcpy(file->Record, file->ReadBuffer.data() + (start - file->BufferStart), have);
  std::memset(file->Record + have, ' ', file->RecordWidth - have);
  file->RecordStart = start;
  file->RecordBytes = have;
  file->RewindPending = false;
  file->ReadSinceOpen = true;
}

void CloseFile(RecordFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  host::Close(file->Handle);
  file->Handle = -1;
  file->IsOpen = false;
  std::vector<char>().swap(file->ReadBuffer);
}

}  // namespace lstprune
