// Names spelled in CP437 (DOS disks, CD-ROM listings) against the UTF-8 names
// under which Linux shows the same files.
#include "host/cp437.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/dir_index.h"
#include "host/names.h"
#include "support/test_dir.h"

namespace lstprune::testing {
namespace {

TEST(Cp437, KeysOfTheTwoSpellingsMeet) {
  struct Case {
    const char* cp437;
    const char* utf8;
    bool same;
  };
  const Case kCases[] = {
      {"\x9a"
       "BERSICH.ZIP",
       "\xc3\x9c"
       "bersich.zip",
       true},  // Ü against ü
      {"\x81"
       "bersich.zip",
       "\xc3\x9c"
       "BERSICH.ZIP",
       true},                                            // ü against Ü
      {"K\x84SE.ARJ", "k\xc3\xa4se.arj", true},          // ä
      {"\x90T\x90.ZIP", "\xc3\xa9t\xc3\xa9.zip", true},  // É, é
      {"\xa5"
       "ANDU.LZH",
       "\xc3\xb1"
       "andu.lzh",
       true},  // Ñ, ñ
      {"\x87"
       "A.ZIP",
       "\xc3\x87"
       "a.zip",
       true},                                                      // ç, Ç
      {"\x86\x91\x94.TXT", "\xc3\x85\xc3\x86\xc3\x96.txt", true},  // å æ ö
      {"\xe1"
       "E.ZIP",
       "\xc3\x9f"
       "e.zip",
       true},  // ß has no capital
      {"\x9a"
       "BER.ZIP",
       "\xc3\xbc"
       "bar.zip",
       false},  // other text
      {"\xa0"
       "B.ZIP",
       "\xc3\x81"
       "b.zip",
       false},  // á: DOS does not fold it
  };
  for (const Case& c : kCases) {
    std::string key;
    ASSERT_TRUE(host::KeyOfUtf8(c.utf8, &key)) << c.utf8;
    EXPECT_EQ(host::KeyOfCp437(c.cp437) == key, c.same) << c.cp437 << " / " << c.utf8;
  }
  // No valid UTF-8: a lone Latin-1 byte, a cut sequence, an overlong form.
  std::string key;
  for (const char* bad : {"\xfc"
                          "ber.zip",
                          "ab\xc3", "\xc0\xaf.zip", "\xed\xa0\x80"}) {
    EXPECT_FALSE(host::KeyOfUtf8(bad, &key)) << bad;
  }
}

// Through the directory index: the presence test and name resolution.
TEST(Cp437, NamesFindTheirUtf8Files) {
  ScratchDir dir;
  mkdir((dir / "files").c_str(), 0755);
  WriteFile(dir /
                "files/\xc3\xbc"
                "bersich.zip",
            "utf-8");  // übersich.zip
  WriteFile(dir /
                "files/\xfc"
                "ber.zip",
            "latin-1");  // no valid UTF-8
  WriteFile(dir /
                "files/\x9a"
                "BER2.ZIP",
            "cp437 bytes");
  WriteFile(dir /
                "files/\xc3\x9c"
                "BER2.ZIP",
            "utf-8 too");  // Ü: the exact bytes win
  host::SetDriveMap("C=" + dir.path);
  host::DirectoryIndexScope index("C:\\FILES");
  ASSERT_EQ(index.status().code, 0);
  EXPECT_TRUE(
      host::NameExists("C:\\FILES\\\x9a"
                       "BERSICH.ZIP"));
  EXPECT_TRUE(
      host::NameExists("C:\\FILES\\\x81"
                       "BERSICH.ZIP"));
  EXPECT_FALSE(
      host::NameExists("C:\\FILES\\\x81"
                       "BER.ZIP"));  // only a Latin-1 name there
  std::string path;
  ASSERT_EQ(host::ResolveName("C:\\FILES\\\x9a"
                              "BER2.ZIP",
                              &path)
                .code,
            0);
  EXPECT_EQ(ReadFile(path), "cp437 bytes");
  ASSERT_EQ(host::ResolveName("C:\\FILES\\\x9a"
                              "BERSICH.ZIP",
                              &path)
                .code,
            0);
  EXPECT_EQ(ReadFile(path), "utf-8");
  host::SetDriveMap("");
}

}  // namespace
}  // namespace lstprune::testing
