// The presence test asks NameExists, which answers from the directory index
// without resolving the name. Whatever it answers must be what full
// resolution of the same name gives, for every kind of directory entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/dir_index.h"
#include "host/names.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

struct Case {
  const char* name;  // as a listing entry names it, after "C:\FILES\"
  bool present;
};

// Every kind of entry an area can hold. The links are what the index cannot
// answer by itself: its entry says "link", not whether the target is there.
const Case kCases[] = {
    {"GAME.ZIP", true},        // a regular file
    {"MIXED.ZIP", true},       // Mixed.Zip on disk
    {"SUB", true},             // a directory
    {"DEAD.ZIP", false},       // -> nothing
    {"LOWDEAD.ZIP", false},    // lowdead.zip -> nothing, found by folding
    {"DIRLINK", true},         // -> SUB
    {"LINK.ZIP", true},        // -> GAME.ZIP
    {"CHAIN.ZIP", true},       // -> LINK.ZIP -> GAME.ZIP
    {"CHAINDEAD.ZIP", false},  // -> DEAD.ZIP -> nothing
    {"LOOP.ZIP", false},       // -> itself
    {"UP", true},              // -> .., outside the area
    {"TRAIL.ZIP..", true},     // TRAIL.ZIP: trailing dots mean nothing
    {"DEADDOT.", false},       // DEADDOT -> nothing, reached by dropping the dot
    {"BOTH.ZIP", false},       // BOTH.ZIP -> nothing beside a file both.zip: exact wins
    {"GONE.ZIP", false},       // no entry at all
};

class NameExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((c / "files").c_str(), 0755), 0);
    for (const char* file : {"GAME.ZIP", "Mixed.Zip", "TRAIL.ZIP", "both.zip"}) {
      WriteFile(c / "files/" + file, file);
    }
    ASSERT_EQ(mkdir((c / "files/SUB").c_str(), 0755), 0);
    const char* kLinks[][2] = {
        {"DEAD.ZIP", "nothing.here"}, {"lowdead.zip", "nothing.here"},
        {"DIRLINK", "SUB"},           {"LINK.ZIP", "GAME.ZIP"},
        {"CHAIN.ZIP", "LINK.ZIP"},    {"CHAINDEAD.ZIP", "DEAD.ZIP"},
        {"LOOP.ZIP", "LOOP.ZIP"},     {"UP", ".."},
        {"DEADDOT", "nothing.here"},  {"BOTH.ZIP", "nothing.here"},
    };
    for (const auto& [link, target] : kLinks) {
      ASSERT_EQ(symlink(target, (c / "files/" + link).c_str()), 0) << link;
    }
    host::SetDriveMap("C=" + c.path);
  }
  void TearDown() override {
    host::DropDirectoryIndex();
    host::SetDriveMap("");
  }

  ScratchDir c;
};

TEST_F(NameExistsTest, TheIndexAnswersAsFullResolutionDoes) {
  // Full resolution first, with no index: every component matched on disk,
  // then the attribute query.
  std::vector<bool> resolved;
  for (const Case& entry : kCases) {
    std::string name = std::string("C:\\FILES\\") + entry.name;
    std::string path;
    ASSERT_EQ(host::ResolveName(name, &path).code, 0) << name;
    resolved.push_back(host::Exists(path));
    EXPECT_EQ(resolved.back(), entry.present) << name << " resolved to " << path;
    EXPECT_EQ(host::NameExists(name), entry.present) << name << " without an index";
  }

  ASSERT_EQ(host::IndexDirectory("C:\\FILES").code, 0);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    std::string name = std::string("C:\\FILES\\") + kCases[i].name;
    EXPECT_EQ(host::NameExists(name), resolved[i]) << name << " from the index";
  }
}

}  // namespace
}  // namespace lstprune::testing
