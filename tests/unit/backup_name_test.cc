// The backup name of a listing: which dot gives way to BAK, and when the
// 63-character field leaves no room for it.
#include <gtest/gtest.h>

#include <string>

#include "cleaner/replace_listing.h"

namespace lstprune {
namespace {

TEST(FormBackupName, ExtensionOrEndGivesWayToBak) {
  struct Case {
    std::string listing;
    std::string backup;
  };
  const Case kCases[] = {
      {"C:\\PCB\\GEN\\DIR30", "C:\\PCB\\GEN\\DIR30.BAK"},
      {"C:\\PCB\\GEN\\DIR30.LST", "C:\\PCB\\GEN\\DIR30.BAK"},
      {"DIR1.TXT", "DIR1.BAK"},
      {"DIR1.X", "DIR1.BAK"},
      {"C:\\PCB\\GEN\\DIR30.", "C:\\PCB\\GEN\\DIR30.BAK"},
      {"DIR30", "DIR30.BAK"},
      {"C:DIR30", "C:DIR30.BAK"},
      // The first dot of the file name counts, however many follow.
      {"DIR30.OLD.LST", "DIR30.BAK"},
      // A dot in a directory name never moves the backup out of the
      // listing's directory.
      {"C:\\PCB.X\\DIR30", "C:\\PCB.X\\DIR30.BAK"},
      {"C:\\PCB.X\\DIR30.LST", "C:\\PCB.X\\DIR30.BAK"},
      {"..\\PCB\\DIR30", "..\\PCB\\DIR30.BAK"},
      {".\\DIR30", ".\\DIR30.BAK"},
      {"/srv/bbs.d/DIR30", "/srv/bbs.d/DIR30.BAK"},
      // Already BAK: the name is formed; refusing it is the caller's part.
      {"DIR1.BAK", "DIR1.BAK"},
  };
  for (const Case& c : kCases) {
    NameField backup;
    EXPECT_TRUE(FormBackupName(c.listing, &backup)) << c.listing;
    EXPECT_EQ(backup.value(), c.backup) << c.listing;
  }
}

TEST(FormBackupName, RefusedWhenTheCutLosesBak) {
  struct Case {
    std::string listing;
    std::string backup;  // what the field holds
    bool fits;
  };
  const std::string n59(59, 'N');
  const std::string n60(60, 'N');
  const Case kCases[] = {
      {n59, n59 + ".BAK", true},  // 63 characters exactly
      {n60, n60 + ".BA", false},          {n60 + "XX", n60 + "XX.", false},
      {n59 + ".LST", n59 + ".BAK", true}, {n60 + "X.L", n60 + "X.B", false},
  };
  for (const Case& c : kCases) {
    NameField backup;
    EXPECT_EQ(FormBackupName(c.listing, &backup), c.fits) << c.listing;
    EXPECT_EQ(backup.value(), c.backup) << c.listing;
  }
}

}  // namespace
}  // namespace lstprune
