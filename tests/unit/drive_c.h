// The drive that name resolution and the directory index are tested against.
#ifndef LSTPRUNE_TESTS_UNIT_DRIVE_C_H_
#define LSTPRUNE_TESTS_UNIT_DRIVE_C_H_

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/dir_index.h"
#include "host/names.h"
#include "support/test_dir.h"

namespace lstprune::testing {

// Drive C is mapped to a scratch directory holding:
//   pcb/dir30                      a listing with a lower-case host name
//   pcb/gen/                       a directory
//   files/GAME.ZIP, files/game.zip two spellings of one name
//   files/Demo.zip, files/demo.ZIP, files/dEMO.zip  folded matches only
//   files/readme.txt, files/sub/
//   files/link.zip -> readme.txt   files/dead.zip -> nothing
//   files/dirlink -> sub
class DriveC : public ::testing::Test {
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
    int code = host::ResolveName(name, &path).code;
    EXPECT_EQ(code, 0) << name;
    return path;
  }

  static void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

  ScratchDir c;
};

}  // namespace lstprune::testing

#endif  // LSTPRUNE_TESTS_UNIT_DRIVE_C_H_
