// A whole listing through CleanListing against a small directory. The first
// input byte picks the options, the rest is the listing. Whatever the
// listing, the run must not crash, and afterwards either the listing is
// untouched (a listing with a lone line feed is refused) or it was replaced
// by a copy made only of its own lines, as the line rules render them, and
// notice lines, in order, with the old listing as the backup.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/clean_listing.h"
#include "cleaner/pair.h"
#include "cleaner/settings.h"
#include "cleaner/summary.h"
#include "fuzz/fuzz_support.h"
#include "support/reference_reader.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

constexpr std::string_view kNotice = "*** File Not On Disk! ***";

// The run's current directory lies three levels below the scratch directory,
// so that no 12-character entry name ("..\..\..\..\") reaches past it.
std::string work_dir;
const std::vector<std::string> kAreaFiles = {"A.ZIP", "GAME.ZIP", "RO.ZIP", "SUB.DIR", "b.txt"};

void SetUpDirectories() {
  std::string dir = ScratchPath();
  for (const char* level : {"/w", "/w", "/w"}) {
    dir += level;
    mkdir(dir.c_str(), 0755);
  }
  work_dir = dir;
  std::string area = work_dir + "/FILES";
  mkdir(area.c_str(), 0755);
  WriteFile(area + "/A.ZIP", "a");
  WriteFile(area + "/GAME.ZIP", "game");
  WriteFile(area + "/b.txt", "b");
  WriteFile(area + "/RO.ZIP", "read-only");
  chmod((area + "/RO.ZIP").c_str(), 0444);
  mkdir((area + "/SUB.DIR").c_str(), 0755);
}

bool IsEntry(std::string_view record) {
  std::size_t dot = record.substr(0, 12).find('.');
  std::size_t blank = record.find(' ');
  return dot != std::string_view::npos && blank != std::string_view::npos && blank > dot;
}

std::string Trimmed(std::string_view record) {
  std::size_t n = record.size();
  while (n > 0 && record[n - 1] == ' ') --n;
  return std::string(record.substr(0, n));
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// Whether the entry's file is known to be present (1) or absent (0); -1 for
// names whose resolution this model does not follow (separators, "..", odd
// bytes).
int KnownPresence(std::string_view record, bool open_test) {
  std::string name = Trimmed(record.substr(0, 12));
  if (name.empty() || name[0] == '.') return -1;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) return -1;
  }
  // Trailing dots mean nothing, as on DOS (no file of the area ends in one).
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return -1;
  std::string folded = Folded(name);
  for (const std::string& file : kAreaFiles) {
    if (Folded(file) != folded) continue;
    // Opening for writing fails on a read-only file and on a directory.
    if (open_test && (file == "RO.ZIP" || file == "SUB.DIR")) return 0;
    return 1;
  }
  return 0;
}

// The listing's lines as groups: the lines before the first entry, then each
// entry with the lines that follow it.
struct Group {
  std::vector<std::string> lines;  // as they come out when kept
  std::string notice;              // the entry's notice line
  int presence = -1;
  bool entry = false;
};

std::vector<Group> GroupLines(const std::vector<std::string>& records, bool open_test) {
  std::vector<Group> groups(1);
  for (const std::string& record : records) {
    if (IsEntry(record)) {
      Group g;
      g.entry = true;
      g.notice = record.substr(0, 34) + std::string(kNotice);
      g.presence = KnownPresence(record, open_test);
      groups.push_back(g);
    }
    groups.back().lines.push_back(Trimmed(record));
  }
  return groups;
}

// Splits a file of CR LF lines; false when it does not end with CR LF.
bool SplitLines(const std::string& bytes, std::vector<std::string>* lines) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines->push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return true;
}

// Whether the cleaned lines are the groups in order, each kept whole or
// dropped (as its notice line, in notice mode), as presence allows.
bool Explains(const std::vector<Group>& groups, const std::vector<std::string>& out,
              bool notice_mode) {
  std::set<std::size_t> reach = {0};
  for (const Group& g : groups) {
    std::set<std::size_t> next;
    for (std::size_t j : reach) {
      bool may_keep = !g.entry || g.presence != 0;
      bool may_drop = g.entry && g.presence != 1;
      if (may_keep && j + g.lines.size() <= out.size() &&
          std::equal(g.lines.begin(), g.lines.end(), out.begin() + static_cast<long>(j))) {
        next.insert(j + g.lines.size());
      }
      if (may_drop) {
        if (!notice_mode) {
          next.insert(j);
        } else if (j < out.size() && out[j] == g.notice) {
          next.insert(j + 1);
        }
      }
    }
    reach.swap(next);
    if (reach.empty()) return false;
  }
  return reach.count(out.size()) == 1;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void CleanOne(std::string_view listing, bool notice_mode, bool open_test, bool no_backup) {
  InDirectory in(work_dir);
  for (const std::string& name : ListDirectory(".")) {
    if (name != "FILES") RemoveTree(name);
  }
  WriteFile("LISTING.TXT", listing);
  ino_t before = InodeOf("LISTING.TXT");

  const Pair pair = MakePair("FILES", "LISTING.TXT");
  RunSettings settings;
  settings.BatchRun = true;
  settings.NoticeMode = notice_mode;
  settings.OpenTest = open_test;
  settings.NoBackup = no_backup;
  RunTotals totals;
  FUZZ_CHECK(CleanListing(pair, settings, &totals) == PairEnd::kNextPair, "the run was ended");

  std::string shown = Printable(listing);
  FUZZ_CHECK(ListDirectory("FILES") ==
                 std::vector<std::string>({"A.ZIP", "GAME.ZIP", "RO.ZIP", "SUB.DIR", "b.txt"}),
             "the directory changed");
  std::vector<std::string> left = ListDirectory(".");
  bool exists = false;
  std::string now = ReadFile("LISTING.TXT", &exists);
  FUZZ_CHECK(exists, "the listing is gone: " + shown);

  const ReferenceLines read = ReferenceReadAll(listing, BareLineFeed::kRefuse);
  const std::vector<std::string>& records = read.records;
  const bool refused = read.end == kInvalidDataFile;
  if (refused) {
    FUZZ_CHECK(InodeOf("LISTING.TXT") == before && now == listing,
               "a listing with a lone line feed was changed: " + shown);
    FUZZ_CHECK(left == std::vector<std::string>({"FILES", "LISTING.TXT"}),
               "files left behind: " + shown);
    return;
  }
  FUZZ_CHECK(InodeOf("LISTING.TXT") != before, "the listing was not replaced: " + shown);
  if (no_backup) {
    FUZZ_CHECK(left == std::vector<std::string>({"FILES", "LISTING.TXT"}),
               "files left behind: " + shown);
  } else {
    FUZZ_CHECK(left == std::vector<std::string>({"FILES", "LISTING.BAK", "LISTING.TXT"}),
               "files left behind: " + shown);
    bool backed_up = false;
    FUZZ_CHECK(ReadFile("LISTING.BAK", &backed_up) == listing, "the backup differs: " + shown);
  }
  std::vector<std::string> out;
  FUZZ_CHECK(SplitLines(now, &out), "the cleaned listing does not end in CR LF");
  FUZZ_CHECK(Explains(GroupLines(records, open_test), out, notice_mode),
             "the cleaned listing " + Printable(now) + " does not follow from " + shown);
}

}  // namespace
}  // namespace lstprune::testing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The run's console lines are of no interest here; libFuzzer talks on stderr.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  lstprune::testing::SetUpDirectories();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);
  lstprune::testing::CleanOne(listing, (data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0);
  return 0;
}
