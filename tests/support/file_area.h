// The file areas the end-to-end tests clean, with the listings they hold and
// what cleaning them leaves. Header only: FileArea checks each run with
// GoogleTest, which the fuzz targets that link this library do without.
#ifndef LSTPRUNE_TESTS_SUPPORT_FILE_AREA_H_
#define LSTPRUNE_TESTS_SUPPORT_FILE_AREA_H_

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/test_dir.h"

namespace lstprune::testing {

// The single-pair area's listing: a present and an absent entry, each with a
// second line.
inline constexpr char kListing[] =
    "GAME.ZIP     12345  01-02-95  A game\r\n"
    "  continued\r\n"
    "GONE.ZIP     11111  01-02-95  Gone\r\n"
    "  gone continued\r\n";
inline constexpr char kCleaned[] =
    "GAME.ZIP     12345  01-02-95  A game\r\n"
    "  continued\r\n";
// What cleaning it against C:\FILES prints.
inline constexpr char kConsole[] =
    "LstPrune v.1.0\r\n"
    "Keeping: C:\\FILES\\GAME.ZIP\r\n"
    "Skipping: C:\\FILES\\GONE.ZIP 255\r\n";

// Drive C is a scratch directory holding files/ (the downloads: game.zip,
// spelled in lower case), pcb/ (where the listing goes, as pcb/dir30) and
// work/ (the current directory, where the temporary file goes).
struct FileArea {
  FileArea() {
    for (const char* dir : {"files", "pcb", "work"}) mkdir((scratch / dir).c_str(), 0755);
    Put("game.zip");
  }
  // A download; a name ending in "/" makes a directory.
  void Put(const std::string& name, const std::string& bytes = "") {
    if (!name.empty() && name.back() == '/') {
      mkdir((scratch / ("files/" + name)).c_str(), 0755);
    } else {
      WriteFile(scratch / ("files/" + name), bytes);
    }
  }
  std::string listing() const { return scratch / "pcb/dir30"; }
  // Runs the program with `args` in `cwd`, a directory of the area.
  RunResult RunIn(const std::string& cwd, const std::vector<std::string>& args) {
    RunResult result = RunProgram(scratch / cwd, args, {"LSTPRUNE_DRIVES=C=" + scratch.path});
    EXPECT_EQ(result.err, err);
    return result;
  }
  // A single-pair run from work/.
  RunResult Clean(const std::string& directory = "c:\\files",
                  const std::string& listing = "C:\\PCB\\DIR30",
                  const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {directory, listing};
    args.insert(args.end(), options.begin(), options.end());
    return RunIn("work", args);
  }
  Files Now() const { return Snapshot(scratch.path); }
  ScratchDir scratch;
  std::string err;  // what standard error must show: nothing, unless a test says
};

// The list-run area's listing: a present file, an absent one and a
// read-only one, with a header and second lines.
inline constexpr char kListAreaListing[] =
    "  Area files, uploaded by users\r\n"
    "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
    "                              runs on to a second line\r\n"
    "GONE.ZIP       999  01-02-95  A file that is no longer on disk\r\n"
    "                              and its second line\r\n"
    "RO.ZIP         100  01-02-95  A read-only file\r\n";
// Without options: GONE.ZIP and its second line dropped, the read-only file kept.
inline constexpr char kListAreaCleaned[] =
    "  Area files, uploaded by users\r\n"
    "GAME.ZIP     12345  01-02-95  A game with a long description that\r\n"
    "                              runs on to a second line\r\n"
    "RO.ZIP         100  01-02-95  A read-only file\r\n";

// The pair announcement line of a list run.
inline std::string Announce(const std::string& pair) {
  return "Working On:  LstPrune " + pair + "\r\n";
}

// A directory holding GAME.ZIP and a read-only RO.ZIP (spelled in lower case
// on disk), and a listing naming them and the absent GONE.ZIP; both below
// `scratch`.
inline void MakeListArea(const ScratchDir& scratch, const std::string& directory,
                         const std::string& listing) {
  if (std::filesystem::create_directories(scratch / directory)) {
    WriteFile(scratch / directory + "/game.zip", "game");
    WriteFile(scratch / directory + "/ro.zip", "ro");
    chmod((scratch / directory + "/ro.zip").c_str(), 0444);
  }
  std::filesystem::create_directories(std::filesystem::path(scratch / listing).parent_path());
  WriteFile(scratch / listing, kListAreaListing);
}

// What a cleaned pair leaves: the new listing and, beside it, the old one as
// `backup` (the name as the program spells it).
inline void Cleaned(Files* files, const std::string& listing, const std::string& content,
                    const std::string& backup) {
  (*files)[listing] = content;
  if (!backup.empty()) (*files)[backup] = kListAreaListing;
}

// A 96-byte DIR.LST record: each field padded with blanks to its width.
inline std::string DirRecord(const std::string& listing, const std::string& disk,
                             const std::string& description = "", const std::string& sort = " ") {
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(listing, 30) + field(disk, 30) + field(description, 35) + field(sort, 1);
}

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_SUPPORT_FILE_AREA_H_
