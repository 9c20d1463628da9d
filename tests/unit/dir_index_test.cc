// The directory index: one read of a directory answers, for the names in it,
// what full resolution of each name would.
#include "host/dir_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/names.h"
#include "support/test_dir.h"
#include "unit/drive_c.h"

namespace lstprune::testing {
namespace {

using DirIndexTest = DriveC;

// Whatever a name resolves to, and whether it exists, must not depend on
// whether its directory has been indexed.
TEST_F(DirIndexTest, TheIndexAnswersLikeFullResolution) {
  const std::vector<std::string> kNames = {
      "C:\\FILES\\GAME.ZIP",    "C:\\FILES\\game.zip",  "C:\\FILES\\Game.zip",
      "C:\\FILES\\DEMO.ZIP",    "C:\\FILES\\demo.ZIP",  "C:\\FILES\\README.TXT",
      "C:\\FILES\\SUB",         "C:\\FILES\\LINK.ZIP",  "C:\\FILES\\DEAD.ZIP",
      "C:\\FILES\\DIRLINK",     "C:\\FILES\\GONE.ZIP",  "C:\\FILES\\.",
      "C:\\FILES\\..",          "C:\\FILES\\SUB\\X",    "C:\\FILES\\SUB/..",
      "C:\\FILES\\\\GAME.ZIP",  "C:\\FILES/README.TXT", "C:\\FILES\\readme.txt ",
      "C:\\FILES\\README.TXT.", "C:\\FILES\\GONE.",     "C:\\FILES\\SUB..",
  };
  std::vector<std::string> paths;
  std::vector<bool> present;
  for (const std::string& name : kNames) {
    paths.push_back(Resolve(name));
    present.push_back(host::Exists(paths.back()));
  }
  ASSERT_EQ(host::IndexDirectory("C:\\FILES").code, 0);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_EQ(Resolve(kNames[i]), paths[i]) << kNames[i];
    EXPECT_EQ(host::Exists(paths[i]), present[i]) << kNames[i];
  }
}

TEST_F(DirIndexTest, IndexOfTheRootAndOfADriveRoot) {
  ASSERT_EQ(host::IndexDirectory("C:").code, 0);
  EXPECT_EQ(Resolve("C:\\Pcb"), c / "pcb");
  EXPECT_TRUE(host::Exists(Resolve("C:\\PCB")));
  EXPECT_FALSE(host::Exists(Resolve("C:\\NONE")));

  // An empty directory name is the host root.
  ASSERT_EQ(host::IndexDirectory("").code, 0);
  std::string top = c.path.substr(1, c.path.find('/', 1) - 1);  // "tmp", usually
  std::transform(top.begin(), top.end(), top.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  EXPECT_TRUE(host::Exists(Resolve("\\" + top))) << top;
  EXPECT_FALSE(host::Exists(Resolve("\\NO-SUCH-ENTRY-IN-ROOT")));
}

TEST_F(DirIndexTest, IndexOfADirectoryThatIsNotThere) {
  EXPECT_EQ(host::IndexDirectory("C:\\NODIR").code, kPathNotFound);
  EXPECT_EQ(host::IndexDirectory("C:\\PCB\\DIR30").code, kPathNotFound);  // a file
  EXPECT_EQ(host::IndexDirectory("C:\\NODIR\\DEEPER").code, kPathNotFound);
  // A failed index leaves no index behind.
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\GAME.ZIP")));
}

TEST_F(DirIndexTest, TheIndexIsReadOnceAndDropped) {
  ASSERT_EQ(host::IndexDirectory("C:\\FILES").code, 0);
  WriteFile(c / "files/late.zip", "");
  EXPECT_EQ(Resolve("C:\\FILES\\LATE.ZIP"), c / "files/LATE.ZIP");
  host::DropDirectoryIndex();
  EXPECT_EQ(Resolve("C:\\FILES\\LATE.ZIP"), c / "files/late.zip");
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\LATE.ZIP")));
}

TEST_F(DirIndexTest, ABigDirectoryIsIndexed) {
  MakeDir(c / "big");
  for (int i = 0; i < 3000; ++i) WriteFile(c / "big/f" + std::to_string(i) + ".zip", "");
  ASSERT_EQ(host::IndexDirectory("C:\\BIG").code, 0);
  for (int i = 0; i < 3000; i += 7) {
    std::string name = "C:\\BIG\\F" + std::to_string(i) + ".ZIP";
    EXPECT_TRUE(host::Exists(Resolve(name))) << name;
    EXPECT_FALSE(host::Exists(Resolve("C:\\BIG\\G" + std::to_string(i) + ".ZIP")));
  }
}

}  // namespace
}  // namespace lstprune::testing
