#include "fuzz/fuzz_support.h"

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
