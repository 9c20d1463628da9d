#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lstprune::testing {

namespace {

std::string* scratch = nullptr;

void RemoveScratch() {
  if (scratch != nullptr) RemoveTree(*scratch);
}

}  // namespace

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

const std::string& ScratchPath() {
  if (scratch == nullptr) {
    // Memory-backed where there is such a place: the cleaner syncs every
    // copy it makes, and a disk would set the pace of the whole run.
    const char* tmp = std::getenv("TMPDIR");
    std::string base;
    if (tmp != nullptr && *tmp != '\0') {
      base = tmp;
    } else {
      base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    }
    std::string pattern = base + "/lstprune-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
    scratch = new std::string(pattern);
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("write", path);
}

std::string ReadBytes(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  if (exists != nullptr) *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0755);
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

InDir::InDir(const std::string& dir) {
  saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (saved < 0 || chdir(dir.c_str()) != 0) Fail("chdir", dir);
}

InDir::~InDir() {
  if (fchdir(saved) != 0) Fail("fchdir back");
  close(saved);
}

// A line is the bytes up to its terminator: the first CR LF pair, Ctrl-Z, or
// (where line feeds count) lone LF, or else the end of the file. Only then is
// it rendered: a TAB moves on to the next multiple of 8, and the record ends
// at 255 characters.
ReferenceLine ReferenceRead(std::string_view file, std::size_t start, BareLineFeed feeds) {
  constexpr char kCtrlZ = 26;
  const char* bytes = file.data();
  const std::size_t size = file.size();
  ReferenceLine line;
  if (start >= size) {
    line.code = 33;
    return line;
  }
  std::size_t end = start;
  std::size_t terminator = 0;
  bool lone_feed = false;
  for (; end < size; ++end) {
    char b = bytes[end];
    if (b == kCtrlZ) {
      terminator = 1;
      break;
    }
    if (b == '\r' && end + 1 < size && bytes[end + 1] == '\n') {
      terminator = 2;
      break;
    }
    if (b == '\n' && feeds != BareLineFeed::kStore) {
      terminator = 1;
      lone_feed = true;
      break;
    }
  }
  if (end == start && terminator == 1 && !lone_feed) {
    line.code = 33;  // a Ctrl-Z that opens a line ends the file
    return line;
  }
  if (lone_feed && feeds == BareLineFeed::kRefuse) {
    line.code = 36;
    return line;
  }
  line.record.assign(kRecordWidth, ' ');
  char* record = line.record.data();
  std::size_t column = 0;
  std::size_t i = start;
  for (; i < end && column < kRecordWidth; ++i) {
    if (bytes[i] == '\t') {
      column = std::min(kRecordWidth, (column / 8 + 1) * 8);
    } else {
      record[column++] = bytes[i];
    }
  }
  // A line that must be cut and holds a CR of its own: lines ended by CR
  // alone, refused with lone line feeds.
  bool cut = i < end;
  if (cut && feeds == BareLineFeed::kRefuse &&
      std::string_view(bytes + start, end - start).find('\r') != std::string_view::npos) {
    line.code = 36;
    return line;
  }
  line.next = end + terminator;
  return line;
}

std::uint16_t ReferenceReadAll(std::string_view file, BareLineFeed feeds,
                               std::vector<std::string>* records) {
  std::size_t at = 0;
  for (;;) {
    ReferenceLine line = ReferenceRead(file, at, feeds);
    if (line.code != 0) return line.code;
    records->push_back(line.record);
    at = line.next;
  }
}

std::string Printable(std::string_view bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out << c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out << hex;
    }
  }
  return out.str();
}

}  // namespace lstprune::testing
