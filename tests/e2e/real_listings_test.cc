// Real listings from bulletin-board CD-ROMs, cleaned against a directory that
// holds every second one of their files, compared byte for byte with what the
// reference line reader expects. Also the same listings with Unix line
// ends (refused), and with TABs, trailing blanks, an over-long line and
// Ctrl-Z marks worked in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/reference_reader.h"

namespace lstprune::testing {
namespace {

constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kPathField = 63;
constexpr char kCtrlZ = 26;
const char kNotice[] = "*** File Not On Disk! ***";
const char kListingName[] = "LISTING.TXT";

// The listing's lines as the program reads them, each padded with blanks to
// 255 characters; `refused` when a bare line feed, or a line ended by CR
// alone that must be cut, was met on the way.
struct Reading {
  std::vector<std::string> lines;
  bool refused = false;
};

Reading Read(const std::string& bytes) {
  ReferenceLines read = ReferenceReadAll(bytes, BareLineFeed::kRefuse);
  return {read.records, read.end == kInvalidDataFile};
}

std::string TrimRight(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Fold(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string UpperCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool IsEntry(const std::string& line) {
  std::size_t dot = line.substr(0, kNameWidth).find('.');
  std::size_t blank = line.find(' ');
  return dot != std::string::npos && blank != std::string::npos && blank > dot;
}

std::string NameOf(const std::string& line) {
  return TrimRight(line.substr(0, kNameWidth));
}

// A name that can be a file of its own in the directory.
bool Creatable(const std::string& name) {
  return name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Every second entry of the listing that can be a file, every other one of
// them spelled in lower case, the rest in upper case.
std::vector<std::string> FilesFor(const Reading& reading) {
  std::vector<std::string> files;
  int entry = 0;
  for (const std::string& line : reading.lines) {
    if (!IsEntry(line)) continue;
    std::string name = NameOf(line);
    if (entry++ % 2 != 0 || !Creatable(name)) continue;
    files.push_back(files.size() % 2 == 0 ? Fold(name) : UpperCase(name));
  }
  return files;
}

struct Expected {
  std::string out;
  std::string listing;
  int status = 0;
};

// What a run against `directory` (as the program spells it, holding `files`)
// should write and leave.
Expected Expect(const std::string& original, const Reading& reading, const std::string& directory,
                const std::vector<std::string>& files, bool notice) {
  std::set<std::string> folded;
  for (const std::string& file : files) folded.insert(Fold(file));
  Expected expected;
  expected.out = kBanner;
  bool keeping = true;
  for (const std::string& line : reading.lines) {
    if (IsEntry(line)) {
      std::string path = TrimRight(directory + "\\" + line.substr(0, kNameWidth));
      std::string name = NameOf(line);
      // A path that does not fit the field is kept as it stands.
      bool present =
          path.size() > kPathField || name == "." || name == ".." || folded.count(Fold(name)) != 0;
      path.resize(std::min(path.size(), kPathField));
      keeping = present;
      if (present) {
        expected.out += "Keeping: " + path + "\r\n";
      } else {
        expected.out += "Skipping: " + path + " 255\r\n";
        if (notice) expected.listing += line.substr(0, 34) + kNotice + "\r\n";
      }
    }
    if (keeping) expected.listing += TrimRight(line) + "\r\n";
  }
  if (reading.refused) {
    expected.out += "Error Reading Listing " + std::string(kListingName) + ": " +
                    ErrorField("Invalid Data File") + "\r\n";
    expected.listing = original;
    expected.status = 1;
  }
  return expected;
}

// TABs, trailing blanks, a line of 300 characters, a Ctrl-Z that ends a line
// and one that ends the file, worked into a real listing at fixed places.
std::string Worked(const std::string& listing) {
  std::string worked;
  int number = 0;
  for (std::size_t at = 0; at < listing.size(); ++number) {
    std::size_t end = listing.find("\r\n", at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 2;
    if (number % 5 == 1) {
      std::size_t blanks = line.find("  ");
      if (blanks != std::string::npos) line.replace(blanks, 2, "\t");
    }
    if (number % 7 == 2) line += "   ";
    // Inside a line (or at its end) a Ctrl-Z ends the line.
    if (number % 11 == 3 && !line.empty()) {
      line.insert(std::min<std::size_t>(line.size(), 20), 1, kCtrlZ);
    }
    if (number == 4) line += std::string(300, 'x') + "\t\t";
    worked += line + "\r\n";
  }
  return worked + "\x1a" + "after the end\r\nnot read\n";
}

std::string Unix(const std::string& listing) {
  std::string unix_text;
  for (char c : listing) {
    if (c != '\r') unix_text += c;
  }
  return unix_text;
}

bool IsRecordFile(const std::string& name, const std::string& bytes) {
  std::string upper = UpperCase(name);
  bool dir_lst = upper.size() >= 7 &&
                 (upper.compare(upper.size() - 7, 7, "DIR.LST") == 0 ||
                  (upper.size() >= 8 && upper.compare(upper.size() - 8, 8, "DIRS.LST") == 0));
  return dir_lst && bytes.find("\r\n") == std::string::npos;
}

struct Shape {
  const char* label;
  std::string (*shape)(const std::string&);
  bool long_directory;  // one whose joined paths do not all fit the field
  bool notice;
};

std::string AsIs(const std::string& listing) {
  return listing;
}

const Shape kShapes[] = {
    {"as is", AsIs, false, false},
    {"Unix line ends", Unix, false, false},
    {"TABs, blanks, Ctrl-Z", Worked, false, false},
    {"TABs, blanks, Ctrl-Z, /Msg", Worked, true, true},
};

TEST(RealListings, CleanedAsTheReaderExpects) {
  const std::string dir = RealListingsDir();
  if (dir.empty()) {
    GTEST_SKIP() << "no real listings in " << RealListingsPlace()
                 << " (configure with -DLSTPRUNE_REAL_LISTINGS=DIR)";
  }
  std::vector<std::filesystem::path> sources;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename() != "SOURCES.md") {
      sources.push_back(entry.path());
    }
  }
  std::sort(sources.begin(), sources.end());
  int cleaned = 0;
  for (const std::filesystem::path& source : sources) {
    const std::string real = ReadFile(source.string());
    if (IsRecordFile(source.filename().string(), real)) continue;
    for (const Shape& run : kShapes) {
      SCOPED_TRACE(source.filename().string() + ", " + run.label);
      const std::string original = run.shape(real);
      const Reading reading = Read(original);
      // 51 characters, then "\" and a name of 12 is one too many.
      const std::string directory = run.long_directory ? std::string(51, 'D') : "F";
      const std::vector<std::string> files = FilesFor(reading);
      const Expected expected = Expect(original, reading, directory, files, run.notice);

      ScratchDir area;
      // The directory lies in lower case on disk; the program spells it in upper.
      const std::string on_disk = area / Fold(directory);
      ASSERT_EQ(mkdir(on_disk.c_str(), 0755), 0);
      for (const std::string& file : files) WriteFile(on_disk + "/" + file, "");
      WriteFile(area / kListingName, original);

      std::vector<std::string> args = {Fold(directory), Fold(kListingName)};
      if (run.notice) args.push_back("/Msg");
      RunResult result = RunProgram(area.path, args);
      EXPECT_EQ(result.out, expected.out);
      EXPECT_EQ(result.status, expected.status);
      EXPECT_EQ(ReadFile(area / kListingName), expected.listing);
      Files left;
      for (auto& [name, bytes] : Snapshot(area.path)) {
        if (name.rfind(Fold(directory), 0) != 0) left[name] = bytes;
      }
      Files want = {{kListingName, expected.listing}};
      if (!reading.refused) want["LISTING.BAK"] = original;
      EXPECT_EQ(left, want);
      cleaned += !reading.refused;
    }
  }
  EXPECT_GT(cleaned, 0) << "no listing was cleaned";
}

}  // namespace
}  // namespace lstprune::testing
