#include "services/line_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/files.h"
#include "host/names.h"
#include "services/error_state.h"

namespace lstprune {

namespace {

// The bytes that ReadNext looks at one by one.
constexpr char kTab = 9;
constexpr char kLineFeed = 10;
constexpr char kReturn = 13;
constexpr char kCtrlZ = 26;

// The length of a record without its trailing blanks, when it holds only
// blanks from `length` on.
std::size_t TrimmedLength(const char* record, std::size_t length) {
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  while (length >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + length - 16));
    int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks));
    if (bits != 0xFFFF)
      return length - static_cast<std::size_t>(__builtin_clz(~bits & 0xFFFF) - 16);
    length -= 16;
  }
#endif
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, record + length - 8, 8);
    if (word != kBlanks) break;
    length -= 8;
  }
  while (length > 0 && record[length - 1] == ' ') --length;
  return length;
}

// Large blocks: a listing is read and its copy written a block at a time.
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kWriteBlock = 64 * 1024;

// Makes the read buffer hold the file from `offset` on: `need` bytes, or all
// that is left of the file. Returns 0 or the code of a failed read.
[[gnu::noinline]] ErrorNumber Refill(ReadCursor* cursor, std::uint64_t offset,
                                     std::uint64_t want_end) {
  if (cursor->Buffer.size() < kReadBlock) cursor->Buffer.resize(kReadBlock);
  if (ErrorNumber code = ReadAhead(cursor, offset); code != 0) return code;
  // The file shrank under us: the bytes that the size promised are not there.
  if (offset + cursor->BufferFill < want_end) return kAccessDenied;
  return 0;
}

// Called for every line: the look at the buffer stays inline, the read not.
inline ErrorNumber Fill(ReadCursor* cursor, std::uint64_t offset, std::size_t need) {
  std::uint64_t want_end = std::min<std::uint64_t>(offset + need, cursor->FileSize);
  if (Buffered(*cursor, offset, want_end)) return 0;
  return Refill(cursor, offset, want_end);
}

// Writes the collected appends; counts the records that did not reach the file.
ErrorNumber Flush(LineFile* file) {
  if (file->WriteFill == 0) return 0;
  std::size_t written = 0;
  ErrorNumber code = host::WriteAt(file->Cursor.Handle, file->WriteStart, file->WriteBuffer.data(),
                                   file->WriteFill, &written);
  int lost = 0;
  for (std::uint32_t end : file->BufferedEnds) {
    if (end > written) ++lost;
  }
  file->WriteStart += written;
  file->WriteFill = 0;
  file->BufferedEnds.clear();
  file->Appended = true;
  if (code != 0 || lost > 0) {
    file->LostRecords += std::max(lost, 1);
    return kAccessDenied;
  }
  return 0;
}

// The offset of the first of the Ctrl-Z bytes that end the file, or its size.
ErrorNumber TrailerStart(LineFile* file, std::uint64_t* start) {
  std::uint64_t at = file->Cursor.FileSize;
  char block[512];
  while (at > 0) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(at, sizeof block));
    std::size_t got = 0;
    ErrorNumber code = host::ReadAt(file->Cursor.Handle, at - size, block, size, &got);
    if (code != 0 || got != size) return kAccessDenied;
    std::size_t i = size;
    while (i > 0 && block[i - 1] == kCtrlZ) --i;
    at -= size - i;
    if (i > 0) break;
  }
  *start = at;
  return 0;
}

void ReleaseBuffers(LineFile* file) {
  ReleaseBuffer(&file->Cursor);
  std::vector<char>().swap(file->WriteBuffer);
  file->WriteFill = 0;
  std::vector<std::uint32_t>().swap(file->BufferedEnds);
}

}  // namespace

std::string FileName(const LineFile& file) {
  return FileNameOf(file.NameSource != nullptr ? file.NameSource->value() : file.FixedName,
                    file.NameBlankFrom);
}

void OpenFile(LineFile* file, std::uint8_t access) {
  ClearError();
  if (file->IsOpen) return SetError(kFileAlreadyOpen);
  std::string path;
  int handle = -1;
  ErrorNumber code = 0;
  if (file->MayCreate && file->CreateTried) {
    file->CreateTried = false;
    handle = file->CreatedHandle;
    file->CreatedHandle = -1;
    path = file->CreatedPath;
    if (handle < 0) return SetError(file->CreateCode);
  } else {
    code = host::ResolveName(FileName(*file), &path);
    if (code != 0) return SetError(code);
  }
  try {
    // Made once: the memory stays from file to file. The read buffer is only
    // reserved, so that a file that is only opened and closed (the presence
    // test) costs no more than the allocation.
    file->Cursor.Buffer.reserve(kReadBlock);
    if (file->WriteBuffer.size() < kWriteBlock) file->WriteBuffer.resize(kWriteBlock);
  } catch (const std::bad_alloc&) {
    ReleaseBuffers(file);
    if (handle >= 0) host::Close(handle);
    return SetError(kInsufficientMemory);
  }
  // A file that CreateFile made is new and empty: nothing to look up.
  file->Stamp = host::FileStamp();
  if (handle < 0) code = host::Open(path, access, &handle, &file->Stamp);
  const std::uint64_t size = file->Stamp.size;
  if (code != 0) {
    ReleaseBuffers(file);
    return SetError(code);
  }
  file->IsOpen = true;
  file->Access = access;
  file->HostPath = path;
  StartCursor(&file->Cursor, handle, size);
  file->TrailerCheckPending = true;
  file->LostRecords = 0;
  file->WriteStart = size;
  file->Appended = false;
}

void CreateFile(LineFile* file) {
  ClearError();
  if (file->IsOpen) return SetError(kFileAlreadyOpen);
  if (!file->MayCreate) return SetError(kNoCreateAttribute);
  if (file->CreatedHandle >= 0) host::Close(file->CreatedHandle);
  file->CreatedHandle = -1;
  file->CreateTried = true;
  ErrorNumber code = host::ResolveName(FileName(*file), &file->CreatedPath);
  if (code == 0) code = host::CreateFresh(file->CreatedPath, &file->CreatedHandle);
  file->CreateCode = code;
  // An unmapped drive is reported as such by every operation on the name.
  if (code == kInvalidDrive) return SetError(kInvalidDrive);
  if (code != 0) SetError(kAccessDenied);
}

void Rewind(LineFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  file->Cursor.RewindPending = true;
}

void ReadNext(LineFile* file) {
  ClearError();
  if (!file->IsOpen) return SetError(kFileNotOpen);
  std::uint64_t start = NextRecordStart(file->Cursor);
  const std::uint64_t end = file->Cursor.FileSize;
  if (start >= end) return SetError(kEndOfFile);
  if (ErrorNumber code = Fill(&file->Cursor, start, kRecordWidth + 2); code != 0) {
    return SetError(code);
  }
  char* record = file->Record->chars;
  std::memset(record, ' ', kRecordWidth);

  // Copy the line. Within kRecordWidth + 2 bytes of `start` the buffer needs
  // no refill: every byte taken stores at least one character.
  const std::size_t offset = static_cast<std::size_t>(start - file->Cursor.BufferStart);
  const char* bytes = file->Cursor.Buffer.data() + offset;
  const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(
      end - start, file->Cursor.BufferStart + file->Cursor.BufferFill - start));
  // The buffer's memory past the bytes read may be loaded, never used.
  const std::size_t loadable = file->Cursor.Buffer.size() - offset;
  const BareLineFeed feeds = file->LineFeeds;
  std::size_t c = 0;
  std::size_t i = 0;
  bool complete = false;
  bool bare_return = false;
  // The 32-byte copies store past the characters they take, never further
  // than 32 bytes past where the characters end: blanks go back over those.
  auto blank_rest = [&] {
    if (c + 32 <= kRecordWidth) {
      std::memset(record + c, ' ', 32);
    } else {
      for (std::size_t k = c; k < kRecordWidth; ++k) record[k] = ' ';
    }
  };
  while (c < kRecordWidth && i < avail) {
#if defined(__SSE2__)
    if (c + 32 <= kRecordWidth && i + 32 <= loadable) {
      // Thirty-two bytes are stored at once and looked at after: a listing
      // line is mostly plain text, and this spares a copy call for each run.
      // Any control byte stops the run; the four that matter are sorted out
      // one by one below.
      const __m128i controls = _mm_set1_epi8(0x1f);
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(record + c), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(record + c + 16), v1);
      std::uint32_t bits = static_cast<std::uint32_t>(
                               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v0, controls), v0))) |
                           static_cast<std::uint32_t>(
                               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v1, controls), v1)))
                               << 16;
      std::size_t run = bits != 0 ? static_cast<std::size_t>(__builtin_ctz(bits)) : 32;
      run = std::min(run, avail - i);
      c += run;
      i += run;
      if (run == 32 || i == avail) continue;
    } else
#endif
    {
      char b = bytes[i];
      if (b != kTab && b != kLineFeed && b != kReturn && b != kCtrlZ) {
        record[c++] = b;
        ++i;
        continue;
      }
    }
    char b = bytes[i];
    if (b == kReturn && i + 1 < avail && bytes[i + 1] == kLineFeed) {
      i += 2;
      complete = true;
      break;
    }
    if (b == kLineFeed && feeds != BareLineFeed::kStore) {
      if (feeds == BareLineFeed::kRefuse) {
        blank_rest();
        return SetError(kInvalidDataFile);
      }
      ++i;
      complete = true;
      break;
    }
    if (b == kTab) {
      ++i;
      do {
        record[c++] = ' ';
      } while (c % 8 != 0 && c < kRecordWidth);
      continue;
    }
    if (b == kCtrlZ) {
      if (c == 0) {
        blank_rest();
        return SetError(kEndOfFile);
      }
      break;
    }
    // Another control byte is data; so is a CR that no LF follows, unless
    // the line it is in gets cut.
    if (b == kReturn) bare_return = true;
    record[c++] = b;
    ++i;
  }
  blank_rest();

  std::uint64_t pos = start + i;
  bool cut = false;
  if (!complete && pos < end) {
    // Skip the rest of a line that did not end within the record.
    for (;;) {
      if (pos >= end) break;
      if (pos + 2 > file->Cursor.BufferStart + file->Cursor.BufferFill) {
        if (ErrorNumber code = Fill(&file->Cursor, pos, 2); code != 0) {
          return SetError(code);
        }
      }
      const char* p = file->Cursor.Buffer.data() + (pos - file->Cursor.BufferStart);
      char b = p[0];
      if (b == kCtrlZ) {
        ++pos;
        break;
      }
      if (b == kReturn && pos + 1 < end && p[1] == kLineFeed) {
        pos += 2;
        break;
      }
      if (b == kLineFeed && feeds != BareLineFeed::kStore) {
        if (feeds == BareLineFeed::kRefuse) return SetError(kInvalidDataFile);
        ++pos;
        break;
      }
      if (b == kReturn) bare_return = true;
      cut = true;
      ++pos;
    }
  }
  // Lines ended by CR alone (old Macintosh files) read as one long line, and
  // its cut would lose every line after the first 255 characters.
  if (cut && bare_return && feeds == BareLineFeed::kRefuse) return SetError(kInvalidDataFile);
  file->Cursor.RecordStart = start;
  file->Cursor.RecordBytes = pos - start;
  file->Cursor.RewindPending = false;
  file->Cursor.ReadSinceOpen = true;
  file->StoredEnd = c;
}

ErrorNumber LineAsRead(const LineFile& file, std::string* storage, Text* line) {
  *line = Text();
  const ReadCursor& cursor = file.Cursor;
  if (!file.IsOpen || !cursor.ReadSinceOpen) return kFileNotOpen;
  std::uint64_t start = cursor.RecordStart;
  std::size_t size = static_cast<std::size_t>(cursor.RecordBytes);
  Text bytes;
  if (Buffered(cursor, start, start + size)) {
    // Still in the read buffer, as almost every line is: no copy.
    bytes = Text(cursor.Buffer.data() + (start - cursor.BufferStart), size);
  } else {
    // A long line: the buffer moved on while the rest of it was skipped.
    storage->resize(size);
    std::size_t got = 0;
    ErrorNumber code = host::ReadAt(cursor.Handle, start, storage->data(), size, &got);
    if (code != 0) return code;
    if (got != size) return kAccessDenied;
    bytes = *storage;
  }
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (!bytes.empty() &&
             (bytes.back() == kCtrlZ ||
              (bytes.back() == kLineFeed && file.LineFeeds == BareLineFeed::kEndsLine))) {
    bytes.remove_suffix(1);
  }
  *line = bytes;
  return 0;
}

void AppendRecord(LineFile* file) {
  AppendRecord(file, kRecordWidth);
}

void AppendRecord(LineFile* file, std::size_t blanks_from) {
  ClearError();
  file->LostRecords = 0;
  if (!file->IsOpen) return SetError(kFileNotOpen);
  if ((file->Access & 3) == 0) {
    file->LostRecords = 1;
    return SetError(kAccessDenied);
  }
  if (file->TrailerCheckPending) {
    file->TrailerCheckPending = false;
    std::uint64_t at = 0;
    if (TrailerStart(file, &at) != 0) {
      file->LostRecords = 1;
      return SetError(kAccessDenied);
    }
    file->WriteStart = at;
  }
  const char* record = file->Record->chars;
  const std::size_t length = TrimmedLength(record, std::min(blanks_from, kRecordWidth));

  ErrorNumber code = 0;
  if (file->WriteFill + length + 2 > kWriteBlock) code = Flush(file);
  file->Cursor.RecordStart = file->WriteStart + file->WriteFill;
  file->Cursor.RecordBytes = length + 2;
  char* out = file->WriteBuffer.data() + file->WriteFill;
  CopyShort(out, record, length);
  out[length] = kReturn;
  out[length + 1] = kLineFeed;
  file->WriteFill += length + 2;
  file->BufferedEnds.push_back(static_cast<std::uint32_t>(file->WriteFill));
  file->Cursor.FileSize =
      std::max(file->Cursor.FileSize, file->Cursor.RecordStart + file->Cursor.RecordBytes);
  if (code != 0) SetError(code);
}

void SyncFile(LineFile* file) {
  ClearError();
  file->LostRecords = 0;
  if (!file->IsOpen) return SetError(kFileNotOpen);
  ErrorNumber code = Flush(file);
  if (file->Appended && host::Sync(file->Cursor.Handle) != 0) {
    file->LostRecords = std::max(file->LostRecords, 1);
    code = kAccessDenied;
  }
  // Synced: CloseFile has nothing more to bring to the disk.
  if (code == 0) file->Appended = false;
  if (code != 0) SetError(code);
}

void CloseFile(LineFile* file) {
  ClearError();
  file->LostRecords = 0;
  if (!file->IsOpen) return SetError(kFileNotOpen);
  ErrorNumber code = Flush(file);
  if (file->SyncOnClose && file->Appended && host::Sync(file->Cursor.Handle) != 0) {
    // What the disk did not take cannot be told record by record.
    file->LostRecords = std::max(file->LostRecords, 1);
    code = kAccessDenied;
  }
  host::Close(file->Cursor.Handle);
  file->Cursor.Handle = -1;
  file->IsOpen = false;
  // The memory stays for the next file opened through this one: a run opens
  // a listing and a copy for every pair.
  file->WriteFill = 0;
  file->BufferedEnds.clear();
  file->Cursor.BufferFill = 0;
  if (code != 0) SetError(code);
}

void RemoveFile(LineFile* file) {
  ClearError();
  if (file->IsOpen) return SetError(kFileAlreadyOpen);
  std::string path;
  ErrorNumber code = host::ResolveName(FileName(*file), &path);
  if (code == 0) code = host::Remove(path);
  if (code != 0 && code != kFileNotFound && code != kInvalidDrive) code = kAccessDenied;
  if (code != 0) SetError(code);
}

}  // namespace lstprune
