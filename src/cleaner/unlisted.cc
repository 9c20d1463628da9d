#include "cleaner/unlisted.h"

#include <vector>

#include "cleaner/generations.h"
#include "cleaner/replace_listing.h"
#include "cleaner/run_state.h"
#include "cleaner/settings.h"
#include "host/dir_index.h"
#include "host/files.h"
#include "host/names.h"
#include "host/paths.h"
#include "services/console.h"
#include "services/report.h"

namespace lstprune {

namespace {

// The names, in the pinned directory, of the files of the run's own that lie
// there: the listing, its backups and the temporary file.
std::vector<std::string> OwnFiles(const std::string& listing_path) {
  std::vector<std::string> paths = {listing_path};
  NameField backup;
  std::string path;
  if (FormBackupName(FileNameOf(Listing.value()), &backup)) {
    // With --backups, the older generations are the run's own too.
    for (int age = 0; age < Settings.Backups; ++age) {
      if (host::ResolveName(GenerationName(TrimRight(backup.value()), age), &path) == 0) {
        paths.push_back(path);
      }
    }
  }
  if (host::ResolveName("TEMP$$$.$$$", &path) == 0) paths.push_back(path);
  std::vector<std::string> names;
  for (const std::string& p : paths) {
    if (host::SameFile(host::ParentOf(p), host::IndexedDirectory())) {
      names.push_back(host::BaseName(p));
    }
  }
  return names;
}

bool Ignored(const std::string& name, const std::vector<std::string>& own) {
  if (name[0] == '.') return true;
  for (const std::string& own_name : own) {
    if (name == own_name) return true;
  }
  for (const std::string& pattern : Settings.IgnorePatterns) {
    if (host::MatchesPattern(pattern, name)) return true;
  }
  return false;
}

}  // namespace

void ListUnlisted(const std::string& listing_path) {
  std::vector<std::string> files = host::UnnamedFiles();
  if (files.empty()) return;
  std::vector<std::string> own = OwnFiles(listing_path);
  Text directory = TrimRight(Directory.value());
  Text listing = TrimRight(Listing.value());
  std::string host_dir = host::AbsolutePath(host::IndexedDirectory());
  for (const std::string& name : files) {
    if (Ignored(name, own)) continue;
    ConsoleWrite(Join({"Unlisted: ", directory, "\\", name, kCrLf}));
    AddRecord({"unlisted", listing, host::JoinPath(host_dir, name)});
  }
}

}  // namespace lstprune
