// The order in which a run brings the cleaned listing to the disk, read from
// the system calls of a real run: everything written to the copy is synced
// before the copy is renamed onto the listing, and the listing's directory is
// synced after that rename. Otherwise a crash soon after the run may leave the
// listing's name on an empty or partial file, or on the old listing after the
// run said it was done. A kill test cannot see this: a killed process loses
// nothing that the kernel already holds.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/other_file_system.h"
#include "support/strace.h"

namespace lstprune::testing {
namespace {

namespace fs = std::filesystem;

const char kListing[] =
    "HEADER  Test area\r\n"
    "A.ZIP        100  01-01-95  First file\r\n"
    "                            | more about A\r\n"
    "B.ZIP        200  01-01-95  Gone file\r\n"
    "                            | more about B\r\n";
const char kCleaned[] =
    "HEADER  Test area\r\n"
    "A.ZIP        100  01-01-95  First file\r\n"
    "                            | more about A\r\n";

// One system call of the trace. Descriptors are told apart by what they were
// opened as, since a number is reused once closed.
struct Event {
  std::string name;
  std::string line;
  std::string role;                // of the descriptor in the first argument
  std::vector<std::string> paths;  // the quoted path arguments, as absolute paths
  bool failed = false;
};

// The canonical form of a path the program passed, relative to `cwd`.
std::string Canonical(const std::string& cwd, const std::string& path) {
  fs::path p = path;
  if (p.is_relative()) p = fs::path(cwd) / p;
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.string() : canonical.string();
}

// What the files of one run are, by canonical path.
struct Roles {
  std::string copy, listing, backup, directory;

  std::string Of(const std::string& path) const {
    if (path == copy) return "copy";
    if (path == directory) return "directory";
    if (fs::path(path).parent_path() == directory &&
        fs::path(path).filename().string().rfind(".lstprune-", 0) == 0) {
      return "helper";
    }
    return "";
  }
};

bool Changes(const Event& event) {
  return event.name.find("write") != std::string::npos || event.name == "ftruncate" ||
         event.name == "fallocate" || event.name == "fchmod" || event.name == "fchown";
}

bool Opens(const Event& event) {
  return event.name == "open" || event.name == "openat" || event.name == "creat";
}

bool Renames(const Event& event) {
  return event.name == "rename" || event.name == "renameat" || event.name == "renameat2";
}

bool Links(const Event& event) {
  return event.name == "link" || event.name == "linkat";
}

bool Touches(const Event& event, const std::string& path) {
  return (Renames(event) || Links(event)) && !event.failed && !event.paths.empty() &&
         (event.paths.front() == path || event.paths.back() == path);
}

// Runs the program under strace with descriptors shown as paths (-y), and
// reads the calls on files and descriptors.
std::vector<Event> TraceRun(const std::string& cwd, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const std::string& injection,
                            const Roles& roles, RunResult* run) {
  ScratchDir log_dir;
  std::string log = log_dir / "trace";
  std::vector<std::string> wrapper = {kStrace, "-f", "-qq",         "-y", "-o",
                                      log,     "-E", NoLeakCheck(), "-e", "trace=%file,%desc"};
  if (!injection.empty()) wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
  *run = RunWrapped(cwd, wrapper, args, env);

  std::map<int, std::string> open_as;  // descriptor -> role
  std::vector<Event> events;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    std::size_t paren = line.find('(', at);
    if (at == std::string::npos || paren == std::string::npos) continue;
    Event event;
    event.name = line.substr(at, paren - at);
    event.line = line;
    std::size_t result = line.rfind(") = ");
    event.failed = result == std::string::npos || line.compare(result + 4, 1, "-") == 0;
    bool named =
        Opens(event) || Renames(event) || Links(event) || event.name.rfind("unlink", 0) == 0;
    for (std::size_t q = line.find('"', paren); named && q != std::string::npos && q < result;) {
      std::size_t end = line.find('"', q + 1);
      if (end == std::string::npos) break;
      event.paths.push_back(Canonical(cwd, line.substr(q + 1, end - q - 1)));
      q = line.find('"', end + 1);
    }
    if (std::isdigit(static_cast<unsigned char>(line[paren + 1]))) {
      int fd = std::atoi(line.c_str() + paren + 1);
      if (open_as.count(fd) != 0) event.role = open_as[fd];
      if (event.name == "close") open_as.erase(fd);
    }
    if (Opens(event) && !event.failed && !event.paths.empty()) {
      open_as[std::atoi(line.c_str() + result + 4)] = roles.Of(event.paths.back());
    }
    events.push_back(event);
  }
  return events;
}

struct Road {
  const char* name;
  std::vector<std::string> options;
  bool other_device;   // the listing lies on another file system
  bool no_hard_links;  // link() fails as on a file system without them
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

const Road kRoads[] = {
    {"backup", {}, false, false},
    {"nobackup", {"/NOBACKUP"}, false, false},
    {"no hard links", {}, false, true},
    {"other file system", {}, true, false},
    {"other file system without hard links", {}, true, true},
};

class Durability : public ::testing::TestWithParam<Road> {};

TEST_P(Durability, CopySyncedBeforeItsRenameDirectoryAfter) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const Road& road = GetParam();
  OtherFileSystem other;
  if (road.other_device && other.path.empty()) GTEST_SKIP() << "no second file system";

  ScratchDir scratch;
  ASSERT_EQ(mkdir((scratch / "files").c_str(), 0755), 0);
  WriteFile(scratch / "files/A.ZIP", "");
  std::string listing_dir = road.other_device ? other.path : scratch / "pcb";
  if (!road.other_device) {
    ASSERT_EQ(mkdir(listing_dir.c_str(), 0755), 0);
  }
  WriteFile(listing_dir + "/DIR30", kListing);

  std::vector<std::string> args = {"C:\\FILES", road.other_device ? "L:DIR30" : "C:\\PCB\\DIR30"};
  args.insert(args.end(), road.options.begin(), road.options.end());
  const std::vector<std::string> env = {"LSTPRUNE_DRIVES=C=" + scratch.path + ";L=" + listing_dir};
  Roles roles;
  roles.directory = Canonical(scratch.path, listing_dir);
  roles.copy = Canonical(scratch.path, "TEMP$$$.$$$");
  roles.listing = roles.directory + "/DIR30";
  roles.backup = roles.directory + "/DIR30.BAK";

  RunResult run;
  std::vector<Event> events =
      TraceRun(scratch.path, args, env, road.no_hard_links ? "link:error=EPERM" : "", roles, &run);
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(ReadFile(listing_dir + "/DIR30"), kCleaned);
  std::string trace;
  for (const Event& event : events) trace += event.line + "\n";
  SCOPED_TRACE(trace);

  // The rename that puts the cleaned listing in place: of the copy itself,
  // or across file systems of the helper file beside the listing.
  const std::string copy_role = road.other_device ? "helper" : "copy";
  std::size_t rename_in = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (Renames(events[i]) && !events[i].failed && events[i].paths.size() == 2 &&
        events[i].paths.back() == roles.listing) {
      EXPECT_EQ(rename_in, events.size()) << "a second rename onto the listing";
      EXPECT_EQ(roles.Of(events[i].paths.front()), copy_role) << events[i].line;
      rename_in = i;
    }
  }
  ASSERT_LT(rename_in, events.size()) << "no rename onto the listing";

  // Its last sync before that rename, after every change of its data and mode.
  std::size_t synced = events.size();
  for (std::size_t i = 0; i < rename_in; ++i) {
    if (events[i].name == "fsync" && events[i].role == copy_role && !events[i].failed) synced = i;
  }
  ASSERT_LT(synced, rename_in) << "the " << copy_role << " is not synced before its rename";
  for (std::size_t i = synced + 1; i < events.size(); ++i) {
    EXPECT_FALSE(events[i].role == copy_role && Changes(events[i]))
        << "changed after its sync: " << events[i].line;
  }
  // Nothing of the listing or its backup is touched before the copy is on disk.
  for (std::size_t i = 0; i < synced; ++i) {
    EXPECT_FALSE(Touches(events[i], roles.listing) || Touches(events[i], roles.backup))
        << "before the sync: " << events[i].line;
  }

  // The backup is made before the copy goes in: as a second name, or by a
  // rename where there are no hard links.
  if (road.options.empty()) {
    bool backed_up = false;
    for (std::size_t i = synced; i < rename_in; ++i) {
      const Event& event = events[i];
      if ((road.no_hard_links ? Renames(event) : Links(event)) && !event.failed &&
          event.paths.size() == 2 && event.paths.front() == roles.listing &&
          event.paths.back() == roles.backup) {
        backed_up = true;
      }
    }
    EXPECT_TRUE(backed_up) << "no backup between the sync and the rename";
    EXPECT_EQ(ReadFile(listing_dir + "/DIR30.BAK"), kListing);
  }

  // The listing's directory is synced after the rename, so that the rename
  // itself lasts.
  bool directory_synced = false;
  for (std::size_t i = rename_in + 1; i < events.size(); ++i) {
    directory_synced = directory_synced || (events[i].name == "fsync" &&
                                            events[i].role == "directory" && !events[i].failed);
  }
  EXPECT_TRUE(directory_synced) << "the listing's directory is not synced after the rename";
}

// Listings that share a directory: each copy is synced before its rename,
// the directory once, after the last rename, before the run ends. A directory
// that cannot be synced ends the run with a failed rename's line.
TEST(DirectorySync, OnceForListingsThatShareIt) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  ScratchDir dir;
  mkdir((dir / "FILES").c_str(), 0755);
  WriteFile(dir / "FILES/A.ZIP", "");
  const std::vector<std::string> listings = {"DIR1", "DIR2", "DIR3"};
  for (const std::string& listing : listings) WriteFile(dir / listing, kListing);
  WriteFile(dir / "PAIRS.LST", "FILES DIR1\r\nFILES DIR2\r\nFILES DIR3\r\n");
  Traced traced = Trace(dir.path, {"@PAIRS.LST"});
  std::vector<std::string> order;
  for (const Call& call : traced.calls) {
    if (call.name == "fsync" || call.name == "rename") order.push_back(call.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fsync", "rename", "fsync", "rename", "fsync",
                                             "rename", "fsync"}));
  EXPECT_EQ(traced.run.status, 0);
  for (const std::string& listing : listings) EXPECT_EQ(ReadFile(dir / listing), kCleaned);

  for (const std::string& listing : listings) WriteFile(dir / listing, kListing);
  RunResult failed = RunWrapped(dir.path, Strace({"fsync:error=EIO:when=4"}, true), {"@PAIRS.LST"});
  EXPECT_EQ(failed.status, 1);
  const std::string line = ErrorLine("Error Renaming Temp File: ", "Access Denied");
  EXPECT_TRUE(failed.out.ends_with(line)) << failed.out;
  for (const std::string& listing : listings) EXPECT_EQ(ReadFile(dir / listing), kCleaned);
}

INSTANTIATE_TEST_SUITE_P(Replacement, Durability, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace lstprune::testing
