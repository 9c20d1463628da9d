// A whole board: a directory list run over a DIR.LST of many areas must leave
// every area exactly as a single-pair run of that area does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

constexpr int kAreas = 200;
constexpr int kFilesPerArea = 5;
constexpr int kMissingDirectoryArea = 50;  // its directory is not on disk
constexpr int kUnixLineEndArea = 100;      // its listing ends lines in LF alone

struct Area {
  std::string listing_field;  // as the record holds them
  std::string disk_field;
  std::string pair;  // as the run announces it
  std::string cleaned;
};

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Lays out the board under `root`: listings in c/pcb, file areas in
// d/files, directories spelled in lower case, and c/pcb/dir.lst naming them
// as DOS paths on the drives C and D. The same every time.
std::vector<Area> MakeBoard(const std::string& root) {
  namespace fs = std::filesystem;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  fs::create_directories(root + "/c/pcb");
  std::vector<Area> areas;
  std::string dir_lst;
  for (int i = 1; i <= kAreas; ++i) {
    const std::string n = std::to_string(i);
    Area area;
    // The records vary in case, trailing backslash and leading blanks.
    area.listing_field = (i % 3 == 0 ? "c:\\pcb\\dir" : "C:\\PCB\\DIR") + n;
    if (i % 5 == 0) area.listing_field = "  " + area.listing_field;
    area.disk_field = (i % 7 == 0 ? "d:\\files\\area" : "D:\\FILES\\AREA") + n;
    if (i % 4 == 0) area.disk_field += "\\";
    area.pair = "D:\\FILES\\AREA" + n + " C:\\PCB\\DIR" + n;
    dir_lst += Pad(area.listing_field, 30) + Pad(area.disk_field, 30) +
               Pad("Area " + n + " uploads", 35) + static_cast<char>('0' + i % 10);

    const std::string dir = root + "/d/files/area" + n;
    if (i != kMissingDirectoryArea) fs::create_directories(dir);
    std::string listing = "   -- Area " + n + " --\r\n\r\n";
    area.cleaned = listing;
    for (int k = 0; k < kFilesPerArea; ++k) {
      const std::string name = "F" + n + "_" + std::to_string(k) + ".ZIP";
      bool present = next() % 3 != 0;
      if (present && i != kMissingDirectoryArea) {
        // Spelled on disk in lower case, or in a case of its own.
        std::string on_disk = k % 2 == 0 ? "f" + n + "_" + std::to_string(k) + ".zip"
                                         : "F" + n + "_" + std::to_string(k) + ".Zip";
        WriteFile(dir + "/" + on_disk, name);
      }
      std::string entry = Pad(name, 13) + std::to_string(1000 + next()) + "  01-02-95  File " +
                          std::to_string(k) + " of area " + n + "\r\n";
      if (next() % 2 == 0) entry += "                              the description goes on\r\n";
      if (next() % 4 == 0) entry += "README       a line that names no file\r\n";
      listing += entry;
      if (present) area.cleaned += entry;
    }
    if (i == kUnixLineEndArea) {
      listing = "F" + n + "_0.ZIP  1000\nF" + n + "_1.ZIP  1000\n";
      area.cleaned = listing;
    }
    if (i == kMissingDirectoryArea) area.cleaned = listing;
    WriteFile(root + "/c/pcb/dir" + n, listing);
    areas.push_back(area);
  }
  WriteFile(root + "/c/pcb/dir.lst", dir_lst);
  return areas;
}

// The lines of an output, without the banner and the per-entry lines.
std::string WithoutEntryLines(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find("\r\n", at);
    end = end == std::string::npos ? out.size() : end + 2;
    std::string line = out.substr(at, end - at);
    if (line != kBanner && line.rfind("Keeping: ", 0) != 0 && line.rfind("Skipping: ", 0) != 0) {
      kept += line;
    }
    at = end;
  }
  return kept;
}

// Scratch directories in memory, for the length of a test, where the host has
// such a file system: four hundred cleanings each sync their listing, which a
// disk makes slow.
struct InMemoryTemp {
  InMemoryTemp() {
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    had = std::getenv("TMPDIR") != nullptr;
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) {
      setenv("TMPDIR", "/dev/shm", 1);
    }
  }
  ~InMemoryTemp() {
    if (had) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::string saved;
  bool had = false;
};

TEST(Board, ListRunEqualsOneSinglePairRunPerArea) {
  InMemoryTemp in_memory;
  ScratchDir listed, single;
  const std::vector<Area> areas = MakeBoard(listed.path);
  MakeBoard(single.path);
  ASSERT_EQ(Snapshot(listed.path), Snapshot(single.path));
  auto drives = [](const ScratchDir& board) {
    return "LSTPRUNE_DRIVES=C=" + board / "c" + ";d=" + board / "d";
  };

  RunResult list_run = RunProgram(listed.path, {"!c:\\pcb\\dir.lst"}, {drives(listed)});

  std::string expected_out = kBanner;
  int worst_status = 0;
  for (const Area& area : areas) {
    RunResult pair_run =
        RunProgram(single.path, {area.disk_field, area.listing_field}, {drives(single)});
    ASSERT_EQ(pair_run.out.rfind(kBanner, 0), 0u) << area.pair;
    expected_out += "Working On:  LstPrune " + area.pair + "\r\n" + WithoutEntryLines(pair_run.out);
    worst_status = std::max(worst_status, pair_run.status);
  }
  EXPECT_EQ(list_run.out, expected_out);
  EXPECT_EQ(list_run.status, worst_status);
  EXPECT_EQ(list_run.status, 1);  // the two areas that cannot be cleaned

  const auto listed_files = Snapshot(listed.path);
  EXPECT_EQ(listed_files, Snapshot(single.path));
  // And both are right, area by area.
  for (int i = 1; i <= kAreas; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(listed_files.at("c/pcb/dir" + n), areas[i - 1].cleaned) << areas[i - 1].pair;
    bool replaced = i != kMissingDirectoryArea && i != kUnixLineEndArea;
    EXPECT_EQ(listed_files.count("c/pcb/DIR" + n + ".BAK"), replaced ? 1u : 0u) << n;
  }
  EXPECT_EQ(listed_files.count("TEMP$$$.$$$"), 0u);
}

}  // namespace
}  // namespace lstprune::testing
