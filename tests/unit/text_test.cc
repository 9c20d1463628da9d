#include "services/text.h"

#include <string>

#include <gtest/gtest.h>

namespace lstprune::testing {
namespace {

using std::string_literals::operator""s;

TEST(AssignTest, TermTextKeepsAtMostSizeMinusOneCharacters) {
  NameField field;
  Assign(std::string(70, 'N'), &field);
  EXPECT_EQ(field.value(), std::string(63, 'N'));
  EXPECT_EQ(field.chars[63], '\0');

  Assign("ABC", &field);
  EXPECT_EQ(field.value(), "ABC");
  Assign("", &field);
  EXPECT_EQ(field.value(), "");
  // A slice past the end is empty, and so is what it assigns.
  Assign("ABC", &field);
  Assign(Slice("ABC", 5, 1), &field);
  EXPECT_EQ(field.value(), "");
  FixedText<3> fixed;
  Assign("XYZ", &fixed);
  Assign(Slice("", 2, 1), &fixed);
  EXPECT_EQ(fixed.value(), "   ");
}

TEST(AssignTest, FixedTextIsPaddedWithBlanksOrCut) {
  FixedText<5> field;
  EXPECT_EQ(field.value(), "     ");
  Assign("ABC", &field);
  EXPECT_EQ(field.value(), "ABC  ");
  Assign("ABCDEFG", &field);
  EXPECT_EQ(field.value(), "ABCDE");
  // NUL is a character like any other in a fixed field.
  Assign("A\0B"s, &field);
  EXPECT_EQ(field.value(), "A\0B  "s);
}

TEST(AssignTest, SourceMayOverlapTheField) {
  LineField line;
  Assign("0123456789", &line);
  Assign(Slice(line.value(), 3, 4), &line);
  EXPECT_EQ(TrimRight(line.value()), "2345");

  NameField name;
  Assign("ABCDEF", &name);
  Assign(Slice(name.value(), 2, 63), &name);
  EXPECT_EQ(name.value(), "BCDEF");
}

TEST(JoinTest, KeepsEveryCharacterOfBothParts) {
  FixedText<6> fixed;
  Assign("AB", &fixed);
  NameField name;
  Assign("CD", &name);
  EXPECT_EQ(Join(fixed.value(), name.value()), "AB    CD");
  EXPECT_EQ(Join({"x", "", " y ", "\0"s}), "x y \0"s);
  EXPECT_EQ(Join("", ""), "");
}

struct TrimCase {
  std::string in;
  std::string right;
  std::string left;
};

TEST(TrimTest, Cases) {
  const TrimCase cases[] = {
      {"ABC  ", "ABC", "ABC  "},
      {"ABC\t", "ABC\t", "ABC\t"},
      {"ABC\0"s, "ABC\0"s, "ABC\0"s},
      {"A \0 "s, "A \0"s, "A \0 "s},
      {"\t X ", "\t X", "X   "},
      {"\n\v\f\rX", "\n\v\f\rX", "X    "},
      {"   ", "", "   "},
      {" \t\r", " \t\r", "   "},
      {"", "", ""},
      {"\0 X"s, "\0 X"s, "\0 X"s},
      {"\x85X", "\x85X", "\x85X"},  // no byte above 127 counts as white space
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimRight(c.in), c.right);
    EXPECT_EQ(TrimLeft(c.in), c.left);
  }
}

TEST(UpperTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(Upper("d:\\files\\dir30"), "D:\\FILES\\DIR30");
  EXPECT_EQ(Upper("az{`@[AZ09"), "AZ{`@[AZ09");
  EXPECT_EQ(Upper("caf\xe9\x81\xff"), "CAF\xe9\x81\xff");
  EXPECT_EQ(Upper("a\0b"s), "A\0B"s);
}

struct SliceCase {
  std::string text;
  std::size_t start;
  std::size_t count;
  std::string expected;
};

TEST(SliceTest, Cases) {
  const SliceCase cases[] = {
      {"ABC", 0, 1, "A"},       {"ABC", 1, 1, "A"}, {"ABC", 4, 1, ""},   {"ABC", 2, 63, "BC"},
      {"ABC", 3, 1, "C"},       {"ABC", 5, 1, ""},  {"ABC", 255, 1, ""}, {"ABC", 1, 0, ""},
      {"HELLO", 2, 63, "ELLO"}, {"", 0, 5, ""},     {"", 1, 5, ""},      {"", 7, 5, ""},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.text + " from " + std::to_string(c.start) + " count " + std::to_string(c.count));
    EXPECT_EQ(Slice(c.text, c.start, c.count), c.expected);
  }
}

struct FindCase {
  std::string needle;
  std::string text;
  std::size_t expected;
};

TEST(FindTest, Cases) {
  LineField line;
  Assign("FILE.ZIP  1234", &line);
  const FindCase cases[] = {
      {".", "README", 0},
      {".", "FILE.ZIP", 5},
      {" ", std::string(line.value()), 9},
      {".", "", 0},
      {"AB", "A", 0},
      {"", "ABC", 0},
      {"", "", 0},
      {"zip", "FILE.ZIP", 0},  // case matters
      {"ZIP", "FILE.ZIP", 6},
      {"FILE.ZIP", "FILE.ZIP", 1},
      {"AB", "AAB", 2},
      {"\0"s, "A\0B"s, 2},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.needle) + " in " + ::testing::PrintToString(c.text));
    EXPECT_EQ(Find(c.needle, c.text), c.expected);
  }
  // A blank in a full line field finds the first blank after the content.
  Assign(std::string(254, 'X'), &line);
  EXPECT_EQ(Find(" ", line.value()), 255u);
  Assign(std::string(255, 'X'), &line);
  EXPECT_EQ(Find(" ", line.value()), 0u);
}

struct SameCase {
  std::string a;
  std::string b;
  bool same;
};

TEST(SameTextTest, Cases) {
  const SameCase cases[] = {
      {"ABC \0 \0\0"s, "ABC", true}, {" ABC", "ABC", false},
      {"abc", "ABC", false},         {"   ", "", true},
      {"\0\0"s, "", true},           {" \0 "s, "\0"s, true},
      {"ABC\t", "ABC", false},       {"A\0B"s, "A", false},
      {"AB", "ABC", false},          {"", "", true},
  };
  for (const SameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    EXPECT_EQ(SameText(c.a, c.b), c.same);
    EXPECT_EQ(SameText(c.b, c.a), c.same);
  }
  // The test for an empty field.
  LineField line;
  EXPECT_TRUE(SameText(line.value(), ""));
  NameField name;
  EXPECT_TRUE(SameText(name.value(), ""));
}

TEST(DecimalTextTest, Cases) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(2), "2");
  EXPECT_EQ(DecimalText(10), "10");
  EXPECT_EQ(DecimalText(255), "255");
  EXPECT_EQ(DecimalText(-5), "-5");
  EXPECT_EQ(DecimalText(65535), "65535");
}

}  // namespace
}  // namespace lstprune::testing
