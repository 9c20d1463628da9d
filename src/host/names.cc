#include "host/names.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "services/error_state.h"

namespace lstprune::host {

namespace {

std::string drive_dirs[26];

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::uint64_t FoldedHash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<unsigned char>(Fold(c));
    h *= 1099511628211ull;
  }
  return h;
}

std::string JoinPath(const std::string& dir, std::string_view component) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(component);
  return path;
}

// The entries of one directory, looked up by folded name.
struct DirIndex {
  bool active = false;
  std::string dos_name;  // the name the index was built for, as the program spells it
  std::string host_dir;
  std::string names;  // every entry name, back to back
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;
  std::vector<std::uint32_t> slots;  // open addressing: entry index + 1, 0 empty

  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names).substr(e.offset, e.length);
  }
};

DirIndex pinned;

void BuildSlots(DirIndex* index) {
  std::size_t size = 16;
  while (size < index->entries.size() * 2) size *= 2;
  index->slots.assign(size, 0);
  for (std::uint32_t i = 0; i < index->entries.size(); ++i) {
    std::size_t at = FoldedHash(index->NameOf(index->entries[i])) & (size - 1);
    while (index->slots[at] != 0) at = (at + 1) & (size - 1);
    index->slots[at] = i + 1;
  }
}

// The entry that a component resolves to: exact spelling first, then the
// first folded match in byte order. Null when nothing matches.
const DirIndex::Entry* LookUp(const DirIndex& index, std::string_view component) {
  if (index.slots.empty()) return nullptr;
  std::size_t mask = index.slots.size() - 1;
  std::size_t at = FoldedHash(component) & mask;
  const DirIndex::Entry* best = nullptr;
  for (; index.slots[at] != 0; at = (at + 1) & mask) {
    const DirIndex::Entry& e = index.entries[index.slots[at] - 1];
    std::string_view name = index.NameOf(e);
    if (name == component) return &e;
    if (FoldedEqual(name, component) && (best == nullptr || name < index.NameOf(*best))) {
      best = &e;
    }
  }
  return best;
}

// Reads the next entry; false at the end of the directory, and also when the
// read fails, which `*err` then tells.
bool NextEntry(DIR* d, std::string_view* name, unsigned char* type, int* err) {
  errno = 0;
  struct dirent* e = readdir(d);
  *err = e == nullptr ? errno : 0;
  if (e == nullptr) return false;
  *name = e->d_name;
  *type = e->d_type;
  return true;
}

// DOS takes no notice of a name's trailing dots: DIR30. is the file DIR30.
// Empty for "." and "..".
std::string_view WithoutTrailingDots(std::string_view component) {
  if (component == "." || component == "..") return {};
  while (!component.empty() && component.back() == '.') component.remove_suffix(1);
  return component;
}

// Reads a directory's entries into an index. Returns 0, or -1 when it cannot
// be opened (errno tells why), or the code of a read that failed midway.
int ReadIndex(const std::string& dir, DirIndex* index) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return -1;
  std::string_view name;
  unsigned char type;
  int err = 0;
  while (NextEntry(d, &name, &type, &err)) {
    if (name == "." || name == "..") continue;
    index->entries.push_back({static_cast<std::uint32_t>(index->names.size()),
                              static_cast<std::uint32_t>(name.size()), type});
    index->names.append(name);
  }
  closedir(d);
  // Part of a directory is no index: a name looked for in part of it could
  // land on the wrong file, and every entry it missed would test absent.
  if (err != 0) return CodeForErrno(err, dir);
  BuildSlots(index);
  return 0;
}

// Directories read to match a name's spelling, kept for the run. A board's
// listings share one directory and its areas another, and reading them again
// for every pair would make a run grow with the square of its areas. Only a
// name whose exact spelling is not there is looked up here, and the program
// creates files in its own spelling, so what it adds later is found first by
// that exact look.
std::map<std::string, DirIndex> match_cache;
std::size_t cached_names = 0;
constexpr std::size_t kMostCachedNames = 1 << 20;

// Matches one component against the entries of a host directory.
int MatchComponent(const std::string& dir, std::string_view component, std::string* match) {
  *match = std::string(component);
  std::string exact = JoinPath(dir, component);
  struct stat st;
  if (lstat(exact.empty() ? "." : exact.c_str(), &st) == 0) return 0;
  auto cached = match_cache.find(dir);
  if (cached == match_cache.end()) {
    DirIndex index;
    int code = ReadIndex(dir, &index);
    if (code < 0) return 0;  // what is not there is found missing later
    if (code != 0) return code;
    if (cached_names > kMostCachedNames) {
      match_cache.clear();
      cached_names = 0;
    }
    cached_names += index.entries.size();
    cached = match_cache.emplace(dir, std::move(index)).first;
  }
  if (const DirIndex::Entry* e = LookUp(cached->second, component); e != nullptr) {
    *match = std::string(cached->second.NameOf(*e));
    return 0;
  }
  std::string_view bare = WithoutTrailingDots(component);
  if (!bare.empty() && bare.size() < component.size()) {
    std::string alternative;
    if (MatchComponent(dir, bare, &alternative) == 0 &&
        lstat(JoinPath(dir, alternative).c_str(), &st) == 0) {
      *match = alternative;
    }
  }
  return 0;
}

// Splits off the drive and gives the host directory the rest starts from.
int StartOf(std::string_view name, std::string* base, std::string_view* rest) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    const std::string& dir = drive_dirs[Fold(name[0]) - 'A'];
    if (dir.empty()) return kInvalidDrive;
    *base = dir;
    *rest = name.substr(2);
    return 0;
  }
  if (!name.empty() && IsSeparator(name[0])) {
    *base = "/";
  } else {
    base->clear();  // the current directory
  }
  *rest = name;
  return 0;
}

int ResolveComponents(std::string_view name, std::string* path) {
  if (name.empty()) return kFileNotFound;
  std::string current;
  std::string_view rest;
  int code = StartOf(name, &current, &rest);
  if (code != 0) return code;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i == start) break;
    std::string_view component = rest.substr(start, i - start);
    if (component == "." || component == "..") {
      current = JoinPath(current, component);
    } else {
      std::string match;
      if (int code = MatchComponent(current, component, &match); code != 0) return code;
      current = JoinPath(current, match);
    }
  }
  // assign(): GCC 12 at -O3 gives a false -Wrestrict warning for = ".".
  if (current.empty()) current.assign(1, '.');
  *path = current;
  return 0;
}

// The part of `name` after the indexed directory, when it is a single plain
// component; empty otherwise.
std::string_view IndexedRest(std::string_view name) {
  if (!pinned.active) return {};
  std::string_view prefix = pinned.dos_name;
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '\\') {
    return {};
  }
  std::string_view rest = name.substr(prefix.size() + 1);
  for (char c : rest) {
    if (IsSeparator(c)) return {};
  }
  if (rest == "." || rest == "..") return {};
  return rest;
}

}  // namespace

void SetDriveMap(std::string_view spec) {
  match_cache.clear();
  cached_names = 0;
  for (std::string& dir : drive_dirs) dir.clear();
  std::size_t i = 0;
  while (i <= spec.size()) {
    std::size_t end = spec.find(';', i);
    if (end == std::string_view::npos) end = spec.size();
    std::string_view entry = spec.substr(i, end - i);
    if (entry.size() >= 3 && entry[1] == '=' && entry[2] == '/') {
      char letter = Fold(entry[0]);
      std::string_view dir = entry.substr(2);
      while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
      if (letter >= 'A' && letter <= 'Z') drive_dirs[letter - 'A'] = std::string(dir);
    }
    i = end + 1;
  }
}

void LoadDriveMap() {
  const char* spec = std::getenv("LSTPRUNE_DRIVES");
  SetDriveMap(spec == nullptr ? "" : spec);
}

namespace {

// The indexed entry that a plain component resolves to, trailing dots
// disregarded where nothing else matches; null when none does.
const DirIndex::Entry* IndexedEntry(std::string_view component) {
  const DirIndex::Entry* e = LookUp(pinned, component);
  std::string_view bare = WithoutTrailingDots(component);
  if (e == nullptr && !bare.empty() && bare.size() < component.size()) e = LookUp(pinned, bare);
  return e;
}

}  // namespace

int ResolveName(std::string_view name, std::string* path) {
  std::string_view rest = IndexedRest(name);
  if (!rest.empty()) {
    const DirIndex::Entry* e = IndexedEntry(rest);
    *path = JoinPath(pinned.host_dir, e != nullptr ? pinned.NameOf(*e) : rest);
    return 0;
  }
  return ResolveComponents(name, path);
}

int IndexDirectory(std::string_view name) {
  DropDirectoryIndex();
  std::string dir;
  int code = ResolveComponents(name.empty() ? std::string_view("\\") : name, &dir);
  if (code != 0) return code;
  code = ReadIndex(dir, &pinned);
  if (code < 0) {
    int err = errno;
    DropDirectoryIndex();
    if (err == ENOENT || err == ENOTDIR) return kPathNotFound;
    return CodeForErrno(err, dir);
  }
  if (code != 0) {
    DropDirectoryIndex();
    return code;
  }
  pinned.dos_name = std::string(name);
  pinned.host_dir = dir;
  pinned.active = true;
  return 0;
}

void DropDirectoryIndex() {
  pinned.active = false;
  pinned.dos_name.clear();
  pinned.host_dir.clear();
  pinned.names.clear();
  pinned.names.shrink_to_fit();
  pinned.entries.clear();
  pinned.entries.shrink_to_fit();
  pinned.slots.clear();
  pinned.slots.shrink_to_fit();
}

bool NameExists(std::string_view name) {
  std::string_view rest = IndexedRest(name);
  if (rest.empty()) {
    std::string path;
    return ResolveName(name, &path) == 0 && Exists(path);
  }
  // The common case, once per entry: no path to build, no system call.
  const DirIndex::Entry* e = IndexedEntry(rest);
  if (e == nullptr) return false;
  if (e->type == DT_REG || e->type == DT_DIR) return true;
  struct stat st;
  return stat(JoinPath(pinned.host_dir, pinned.NameOf(*e)).c_str(), &st) == 0;
}

bool Exists(const std::string& path) {
  std::string base = BaseName(path);
  // The index holds the directory's entries, not "." and "..".
  bool indexed = pinned.active && !base.empty() && base != "." && base != ".." &&
                 ParentOf(path) == pinned.host_dir;
  if (indexed) {
    const DirIndex::Entry* e = LookUp(pinned, base);
    if (e == nullptr || pinned.NameOf(*e) != base) return false;
    if (e->type == DT_REG || e->type == DT_DIR) return true;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int CodeForErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      struct stat st;
      std::string parent = ParentOf(path);
      if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
      return kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
      return kInsufficientMemory;
    case EWOULDBLOCK:
      return kAlreadyLocked;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
    case ENOTEMPTY:
    case EXDEV:
    case ESPIPE:
    case EFBIG:
    case EINVAL:
      return kAccessDenied;
    default:
      return 100 + err;  // outside the message table: "Unknown Error Posted"
  }
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace lstprune::host
