// Names as the program spells them, resolved against a case-sensitive host.
#include "host/dir_index.h"
#include "host/names.h"
#include "host/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "services/error_state.h"
#include "unit/test_dir.h"

namespace lstprune::testing {
namespace {

void MakeDir(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Drive C is mapped to a scratch directory holding:
//   pcb/dir30                      a listing with a lower-case host name
//   pcb/gen/                       a directory
//   files/GAME.ZIP, files/game.zip two spellings of one name
//   files/Demo.zip, files/demo.ZIP, files/dEMO.zip  folded matches only
//   files/readme.txt, files/sub/
//   files/link.zip -> readme.txt   files/dead.zip -> nothing
//   files/dirlink -> sub
class HostNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(c / "pcb");
    MakeDir(c / "pcb/gen");
    WriteFile(c / "pcb/dir30", "GAME.ZIP  A game\r\n");
    MakeDir(c / "files");
    for (const char* name :
         {"GAME.ZIP", "game.zip", "dEMO.zip", "Demo.zip", "demo.ZIP", "readme.txt"}) {
      WriteFile(c / "files" + "/" + name, name);
    }
    MakeDir(c / "files/sub");
    ASSERT_EQ(symlink("readme.txt", (c / "files/link.zip").c_str()), 0);
    ASSERT_EQ(symlink("nothing.here", (c / "files/dead.zip").c_str()), 0);
    ASSERT_EQ(symlink("sub", (c / "files/dirlink").c_str()), 0);
    host::SetDriveMap("c=" + c.path);
  }
  void TearDown() override {
    host::DropDirectoryIndex();
    host::SetDriveMap("");
  }

  std::string Resolve(const std::string& name) {
    std::string path;
    int code = host::ResolveName(name, &path);
    EXPECT_EQ(code, 0) << name;
    return path;
  }

  ScratchDir c;
};

TEST_F(HostNamesTest, EveryComponentIsFoundWhateverItsCase) {
  EXPECT_EQ(Resolve("C:\\PCB\\DIR30"), c / "pcb/dir30");
  EXPECT_EQ(Resolve("c:\\Pcb\\Gen"), c / "pcb/gen");
  // Both separators, runs of them, and a drive without a separator after it.
  EXPECT_EQ(Resolve("C:/PCB\\\\dir30"), c / "pcb/dir30");
  EXPECT_EQ(Resolve("C:PCB\\DIR30"), Resolve("C:\\PCB\\DIR30"));
  EXPECT_EQ(Resolve("C:"), c.path);
  EXPECT_EQ(Resolve("C:\\"), c.path);
  // "." and ".." keep their meaning.
  EXPECT_EQ(Resolve("C:\\PCB\\GEN\\..\\DIR30"), c / "pcb/gen/../dir30");
}

TEST_F(HostNamesTest, ExactSpellingWinsThenFirstFoldedMatchInByteOrder) {
  EXPECT_EQ(Resolve("C:\\FILES\\GAME.ZIP"), c / "files/GAME.ZIP");
  EXPECT_EQ(Resolve("C:\\FILES\\game.zip"), c / "files/game.zip");
  EXPECT_EQ(Resolve("C:\\FILES\\Game.Zip"), c / "files/GAME.ZIP");
  EXPECT_EQ(Resolve("C:\\FILES\\DEMO.ZIP"), c / "files/Demo.zip");
  EXPECT_EQ(Resolve("C:\\FILES\\demo.ZIP"), c / "files/demo.ZIP");
}

TEST_F(HostNamesTest, ANameThatMatchesNothingKeepsItsSpelling) {
  EXPECT_EQ(Resolve("C:\\PCB\\DIR30.BAK"), c / "pcb/DIR30.BAK");
  EXPECT_EQ(Resolve("C:\\NoDir\\Gen\\x.Lst"), c / "NoDir/Gen/x.Lst");
  // Only a to z fold: a byte above 127 must match exactly.
  WriteFile(c / "files/caf\xc3\xa9.zip", "");
  EXPECT_EQ(Resolve("C:\\FILES\\CAF\xc3\xa9.ZIP"), c / "files/caf\xc3\xa9.zip");
  EXPECT_EQ(Resolve("C:\\FILES\\CAF\xc3\x89.ZIP"), c / "files/CAF\xc3\x89.ZIP");
}

// A name's trailing dots mean nothing to DOS: DIR30. names DIR30, unless a
// file of that very spelling is there.
TEST_F(HostNamesTest, TrailingDotsAreDroppedWhereNothingElseMatches) {
  EXPECT_EQ(Resolve("C:\\PCB\\DIR30."), c / "pcb/dir30");
  EXPECT_EQ(Resolve("C:\\PCB..\\DIR30.."), c / "pcb/dir30");
  WriteFile(c / "pcb/DIR30.", "");
  EXPECT_EQ(Resolve("C:\\PCB\\DIR30."), c / "pcb/DIR30.");
  EXPECT_EQ(Resolve("C:\\PCB\\NONE."), c / "pcb/NONE.");
  EXPECT_EQ(Resolve("C:\\PCB\\GEN\\..."), c / "pcb/gen/...");
}

TEST_F(HostNamesTest, NamesWithoutDriveStartAtTheRootOrTheCurrentDirectory) {
  InDirectory here(c.path);
  EXPECT_EQ(Resolve("PCB\\DIR30"), "pcb/dir30");
  EXPECT_EQ(Resolve("."), ".");
  // The scratch directory's own path, upper-cased and with backslashes.
  std::string dos = c / "PCB/DIR30";
  std::transform(dos.begin(), dos.end(), dos.begin(), [](char ch) {
    return ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  });
  std::string path = Resolve(dos);
  struct stat a, b;
  ASSERT_EQ(stat(path.c_str(), &a), 0) << path;
  ASSERT_EQ(stat((c / "pcb/dir30").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(HostNamesTest, DriveMap) {
  std::string path;
  EXPECT_EQ(host::ResolveName("D:\\FILES", &path), kInvalidDrive);
  EXPECT_EQ(host::ResolveName("d:", &path), kInvalidDrive);
  EXPECT_EQ(host::IndexDirectory("D:\\FILES"), kInvalidDrive);
  EXPECT_EQ(host::ResolveName("", &path), kFileNotFound);

  // Several entries, either case, trailing slashes; junk entries are ignored.
  host::SetDriveMap("x=relative;Q;D=" + c.path + "/files/;e=" + c.path + "/pcb");
  EXPECT_EQ(Resolve("d:\\GAME.ZIP"), c / "files/GAME.ZIP");
  EXPECT_EQ(Resolve("E:\\DIR30"), c / "pcb/dir30");
  EXPECT_EQ(host::ResolveName("C:\\PCB", &path), kInvalidDrive);
  EXPECT_EQ(host::ResolveName("X:\\PCB", &path), kInvalidDrive);

  setenv("LSTPRUNE_DRIVES", ("G=" + c.path).c_str(), 1);
  host::LoadDriveMap();
  unsetenv("LSTPRUNE_DRIVES");
  EXPECT_EQ(Resolve("G:\\PCB\\DIR30"), c / "pcb/dir30");
  EXPECT_EQ(host::ResolveName("D:\\GAME.ZIP", &path), kInvalidDrive);
}

TEST_F(HostNamesTest, ExistsFollowsSymbolicLinks) {
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\README.TXT")));
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\SUB")));
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\LINK.ZIP")));
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\DIRLINK")));
  EXPECT_FALSE(host::Exists(Resolve("C:\\FILES\\DEAD.ZIP")));
  EXPECT_FALSE(host::Exists(Resolve("C:\\FILES\\GONE.ZIP")));
  EXPECT_FALSE(host::Exists(Resolve("C:\\NODIR\\GONE.ZIP")));
}

// Whatever a name resolves to, and whether it exists, must not depend on
// whether its directory has been indexed.
TEST_F(HostNamesTest, TheIndexAnswersLikeFullResolution) {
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
  ASSERT_EQ(host::IndexDirectory("C:\\FILES"), 0);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_EQ(Resolve(kNames[i]), paths[i]) << kNames[i];
    EXPECT_EQ(host::Exists(paths[i]), present[i]) << kNames[i];
  }
}

TEST_F(HostNamesTest, IndexOfTheRootAndOfADriveRoot) {
  ASSERT_EQ(host::IndexDirectory("C:"), 0);
  EXPECT_EQ(Resolve("C:\\Pcb"), c / "pcb");
  EXPECT_TRUE(host::Exists(Resolve("C:\\PCB")));
  EXPECT_FALSE(host::Exists(Resolve("C:\\NONE")));

  // An empty directory name is the host root.
  ASSERT_EQ(host::IndexDirectory(""), 0);
  std::string top = c.path.substr(1, c.path.find('/', 1) - 1);  // "tmp", usually
  std::transform(top.begin(), top.end(), top.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  EXPECT_TRUE(host::Exists(Resolve("\\" + top))) << top;
  EXPECT_FALSE(host::Exists(Resolve("\\NO-SUCH-ENTRY-IN-ROOT")));
}

TEST_F(HostNamesTest, IndexOfADirectoryThatIsNotThere) {
  EXPECT_EQ(host::IndexDirectory("C:\\NODIR"), kPathNotFound);
  EXPECT_EQ(host::IndexDirectory("C:\\PCB\\DIR30"), kPathNotFound);  // a file
  EXPECT_EQ(host::IndexDirectory("C:\\NODIR\\DEEPER"), kPathNotFound);
  // A failed index leaves no index behind.
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\GAME.ZIP")));
}

TEST_F(HostNamesTest, TheIndexIsReadOnceAndDropped) {
  ASSERT_EQ(host::IndexDirectory("C:\\FILES"), 0);
  WriteFile(c / "files/late.zip", "");
  EXPECT_EQ(Resolve("C:\\FILES\\LATE.ZIP"), c / "files/LATE.ZIP");
  host::DropDirectoryIndex();
  EXPECT_EQ(Resolve("C:\\FILES\\LATE.ZIP"), c / "files/late.zip");
  EXPECT_TRUE(host::Exists(Resolve("C:\\FILES\\LATE.ZIP")));
}

TEST_F(HostNamesTest, ABigDirectoryIsIndexed) {
  MakeDir(c / "big");
  for (int i = 0; i < 3000; ++i) WriteFile(c / "big/f" + std::to_string(i) + ".zip", "");
  ASSERT_EQ(host::IndexDirectory("C:\\BIG"), 0);
  for (int i = 0; i < 3000; i += 7) {
    std::string name = "C:\\BIG\\F" + std::to_string(i) + ".ZIP";
    EXPECT_TRUE(host::Exists(Resolve(name))) << name;
    EXPECT_FALSE(host::Exists(Resolve("C:\\BIG\\G" + std::to_string(i) + ".ZIP")));
  }
}

TEST(HostErrorCodes, MissingFileAndMissingDirectory) {
  ScratchDir dir;
  WriteFile(dir / "file", "");
  EXPECT_EQ(host::CodeForErrno(ENOENT, dir / "gone"), kFileNotFound);
  EXPECT_EQ(host::CodeForErrno(ENOENT, dir / "nodir/gone"), kPathNotFound);
  EXPECT_EQ(host::CodeForErrno(ENOENT, dir / "file/gone"), kPathNotFound);
  EXPECT_EQ(host::CodeForErrno(ENOTDIR, dir / "file/gone"), kPathNotFound);
  EXPECT_EQ(host::CodeForErrno(ENAMETOOLONG, dir / "x"), kPathNotFound);
  EXPECT_EQ(host::CodeForErrno(EMFILE, dir / "x"), kTooManyOpenFiles);
  EXPECT_EQ(host::CodeForErrno(ENOMEM, dir / "x"), kInsufficientMemory);
  EXPECT_EQ(host::CodeForErrno(EWOULDBLOCK, dir / "x"), kAlreadyLocked);
  for (int err : {EACCES, EPERM, EROFS, EISDIR, ENOSPC, EIO}) {
    EXPECT_EQ(host::CodeForErrno(err, dir / "x"), kAccessDenied) << err;
  }
  // Any other host error has a number of its own, outside the message table.
  int other = host::CodeForErrno(ELOOP, dir / "x");
  EXPECT_EQ(ErrorMessage(static_cast<std::uint16_t>(other)), "Unknown Error Posted");
}

}  // namespace
}  // namespace lstprune::testing
