// The long options on real listings and on the example area: the dry run's
// console is the real run's; the summary counts what the real run removed;
// the report's gone and dropped lines are exactly the lines the cleaned
// listing lacks, as they stood in the old one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace lstprune::testing {
namespace {

namespace fs = std::filesystem;

std::string ExamplesDir() {
  return (fs::path(__FILE__).parent_path() / "../../examples").lexically_normal().string();
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::string TrimRight(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Fields of a report record after its time.
std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  std::istringstream in(record);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  fields.erase(fields.begin());
  return fields;
}

std::string Unescape(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    char c = field[++i];
    text += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return text;
}

// A file area: `make` fills a scratch directory; the listing and directory
// are named as on the command line.
struct AreaRun {
  void (*make)(const ScratchDir&, const std::string& source);
  std::string source;
  std::string directory, listing, listing_file;  // listing_file: its path in the area
  std::vector<std::string> env;
};

void Check(const AreaRun& area) {
  ScratchDir plain, options, dry, reports;
  for (const ScratchDir* scratch : {&plain, &options, &dry}) area.make(*scratch, area.source);
  auto env = [&](const ScratchDir& scratch) {
    std::vector<std::string> e;
    for (const std::string& entry : area.env) e.push_back(entry + scratch.path);
    return e;
  };
  const std::string original = ReadFile(plain / area.listing_file);
  const std::string report = reports / "r.tsv";
  RunResult expected = RunProgram(plain.path, {area.directory, area.listing}, env(plain));
  RunResult real =
      RunProgram(options.path, {"--summary", area.directory, area.listing, "--report=" + report},
                 env(options));
  RunResult looked = RunProgram(dry.path, {area.directory, "--dry-run", area.listing}, env(dry));
  ASSERT_EQ(expected.status, 0) << expected.out;

  // The options change nothing of the DOS console and files.
  EXPECT_EQ(real.out, expected.out);
  EXPECT_EQ(Snapshot(options.path), Snapshot(plain.path));
  EXPECT_EQ(looked.out, expected.out);
  EXPECT_EQ(looked.status, expected.status);

  const std::string cleaned = ReadFile(plain / area.listing_file);
  const std::size_t skipped = Count(expected.out, "Skipping: ");
  const std::size_t entries = Count(expected.out, "Keeping: ") + skipped;
  const std::size_t read = Lines(original).size(), written = Lines(cleaned).size();
  // The warnings of a run without options come first (a header that reads
  // as an entry with a blank inside its name).
  EXPECT_EQ(real.err, expected.err + "lstprune: " + area.listing + ": " + std::to_string(entries) +
                          " entries, " + std::to_string(skipped) + " gone, " +
                          std::to_string(read) + " -> " + std::to_string(written) +
                          " lines, replaced\n" + "lstprune: 1 listings, 1 replaced; " +
                          std::to_string(entries) + " entries, " + std::to_string(skipped) +
                          " gone\n");

  // Every line that the cleaned listing lacks, and no other, as it stood.
  std::vector<std::string> old_lines = Lines(original);
  std::set<std::size_t> removed;
  std::size_t gone_records = 0;
  std::istringstream records(ReadFile(report));
  for (std::string record; std::getline(records, record);) {
    std::vector<std::string> fields = Fields(record);
    if (fields[0] != "gone" && fields[0] != "dropped") continue;
    if (fields[0] == "gone") ++gone_records;
    std::size_t number = std::stoul(fields[2]);
    ASSERT_GE(number, 1u);
    ASSERT_LE(number, old_lines.size());
    EXPECT_EQ(Unescape(fields[3]), old_lines[number - 1]);
    EXPECT_TRUE(removed.insert(number).second);
  }
  EXPECT_EQ(gone_records, skipped);
  std::string kept;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    if (removed.count(i + 1) == 0) kept += TrimRight(old_lines[i]) + "\r\n";
  }
  EXPECT_EQ(kept, cleaned);
}

// The example area, on a copy, as scripts/example runs it.
void CopyExamples(const ScratchDir& scratch, const std::string& source) {
  fs::copy(source, scratch.path, fs::copy_options::recursive);
}

// A real listing with every second entry's file on disk, in lower case.
void RealArea(const ScratchDir& scratch, const std::string& source) {
  std::string listing = ReadFile(source);
  WriteFile(scratch / "LISTING.TXT", listing);
  mkdir((scratch / "files").c_str(), 0755);
  int entry = 0;
  for (const std::string& line : Lines(listing)) {
    std::string head = line.substr(0, 12);
    std::size_t dot = head.find('.'), blank = line.find(' ');
    if (dot == std::string::npos || blank == std::string::npos || blank < dot) continue;
    std::string name = TrimRight(head);
    if (entry++ % 2 != 0 || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
      continue;
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteFile(scratch / ("files/" + name), "");
  }
}

TEST(OptionsOnRealListings, ExampleArea) {
  Check({CopyExamples, ExamplesDir(), "C:\\FILES", "C:\\DIR30", "DIR30", {"LSTPRUNE_DRIVES=C="}});
}

TEST(OptionsOnRealListings, EveryListing) {
  std::string dir = RealListingsDir();
  if (dir.empty()) GTEST_SKIP() << "no real listings beside the checkout";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::string bytes = ReadFile(entry.path().string());
    if (name.ends_with(".md") || bytes.find("\r\n") == std::string::npos) continue;
    SCOPED_TRACE(name);
    Check({RealArea, entry.path().string(), "FILES", "LISTING.TXT", "LISTING.TXT", {}});
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

// The board's own DIR.LST files: areas that are not there, the same lines.
TEST(OptionsOnRealListings, DirectoryListsDryAndReal) {
  std::string dir = RealListingsDir();
  if (dir.empty()) GTEST_SKIP() << "no real listings beside the checkout";
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::string bytes = ReadFile(entry.path().string());
    if (name.ends_with(".md") || bytes.find("\r\n") != std::string::npos) continue;
    SCOPED_TRACE(name);
    ScratchDir scratch;
    WriteFile(scratch / "DIR.LST", bytes);
    RunResult real = RunProgram(scratch.path, {"!DIR.LST"});
    RunResult dry = RunProgram(scratch.path, {"!DIR.LST", "--dry-run"});
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.status, real.status);
  }
}

}  // namespace
}  // namespace lstprune::testing
