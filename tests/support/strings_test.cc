/*
 * Pins down the results of the text helpers with fixed inputs: number parsing and formatting, case
 * change, trimming, padding, word extraction and the closing backslash of a path. The parser and
 * the word extractor run through tables of cases, the others through single expectations. No state
 * is shared between tests, so they can run in any order.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ravlen {
namespace {

struct ParseCase {
  std::string text;
  // On failure, the 1-based position of the character that stopped the parse, or the length plus
  // one if the text ended too early: "12a" gives 3, "-$" gives 3. In "99999999999" the tenth digit
  // is the first to overflow, hence 10.
  std::uint16_t error;  // 0 for success
  std::int32_t value;
};

TEST(ParseLongTest, ReadsAndRefusesByTheCommonRule) {
  const ParseCase cases[] = {
      {"123", 0, 123},
      {"  -45", 0, -45},
      {"+7", 0, 7},
      {"007", 0, 7},
      {"$1f", 0, 31},
      {"$1F", 0, 31},
      {"-$10", 0, -16},
      {"$FFFFFFFF", 0, -1},
      {"$0FFFFFFFF", 0, -1},           // a leading zero digit loses no bit
      {"-$80000000", 0, INT32_MIN},
      {"2147483647", 0, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"", 1, 0},
      {"   ", 4, 0},
      {"+", 2, 0},
      {"-", 2, 0},
      {"$", 2, 0},
      {"-$", 3, 0},
      {"$g", 2, 0},
      {"12a", 3, 0},
      {"12 ", 3, 0},                   // trailing blanks are not skipped
      {"\t5", 1, 0},                   // only blanks are skipped
      {"x", 1, 0},
      {"+-1", 2, 0},
      {"2147483648", 10, 0},
      {"-2147483649", 11, 0},
      {"99999999999", 10, 0},
      {"$100000000", 10, 0},           // nine digits, the first not 0
      {"$-1", 2, 0},
  };
  for (const ParseCase& c : cases) {
    // A preset that no case expects, so a failed parse passes only if it really stores 0.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseLong(c.text, &value), c.error) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(StrToLongTest, TrimsBlanksAndGivesZeroOnFailure) {
  EXPECT_EQ(StrToLong("  42  "), 42);
  EXPECT_EQ(StrToLong("4x"), 0);
  EXPECT_EQ(StrToLong(""), 0);
  EXPECT_EQ(StrToLong("\t42"), 0);
  // Blanks after the number are accepted here, while ParseLong refuses "12 " at position 3.
  EXPECT_EQ(StrToLong(" $FF "), 255);
}

TEST(NumberTextTest, DecimalAndHexadecimalForms) {
  EXPECT_EQ(LongToStr(0), "0");
  EXPECT_EQ(LongToStr(-5), "-5");
  EXPECT_EQ(LongToStr(65535), "65535");
  EXPECT_EQ(LongToStr(INT32_MAX), "2147483647");
  // The magnitude of INT32_MIN does not fit in 32 signed bits, so negating before formatting would
  // overflow.
  EXPECT_EQ(LongToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(0xFF), "FF");
  EXPECT_EQ(HexWord(255), "00FF");
  EXPECT_EQ(HexWord(0xABCD), "ABCD");
  EXPECT_EQ(HexLong(1), "00000001");
  EXPECT_EQ(HexLong(0xDEADBEEF), "DEADBEEF");
}

TEST(UpperCaseTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("Point,x9"), "POINT,X9");
  // The characters { ` @ sit right beside the letter ranges in ASCII and catch a range check that
  // is off by one.
  EXPECT_EQ(UpperCase("az{`@AZ"), "AZ{`@AZ");
  const std::string high = "\xE4\x84\xFF";
  EXPECT_EQ(UpperCase(high), high);
}

TEST(TrimTest, StripsOnlyTheGivenCharacterAtTheEnds) {
  EXPECT_EQ(TrimLeftChar("xxaxx", 'x'), "axx");
  EXPECT_EQ(TrimRightChar("xxaxx", 'x'), "xxa");
  EXPECT_EQ(TrimChar("xxaxx", 'x'), "a");
  EXPECT_EQ(TrimChar("xxxx", 'x'), "");
  EXPECT_EQ(TrimChar("", 'x'), "");
  EXPECT_EQ(TrimChar(" \ta b\t ", ' '), "\ta b\t");
}

TEST(PadTest, FillsShortTextsAndKeepsTheFirstCharactersOfLongOnes) {
  EXPECT_EQ(PadLeft("7", '0', 2), "07");
  // Too long a text loses its end even when padding on the left: "12", not "23".
  EXPECT_EQ(PadLeft("123", '0', 2), "12");
  EXPECT_EQ(PadLeft("12", '0', 2), "12");
  EXPECT_EQ(PadLeft("", ' ', 4), "    ");
  EXPECT_EQ(PadLeft("abc", ' ', 0), "");
  EXPECT_EQ(PadRight("abc", ' ', 5), "abc  ");
  EXPECT_EQ(PadRight("abcdef", ' ', 4), "abcd");
  EXPECT_EQ(PadRight("abcd", ' ', 4), "abcd");
  EXPECT_EQ(PadRight("", '.', 255).size(), 255u);
}

// Words count from 1, and a number outside the text gives an empty word. A semicolon starts a new
// word and stays in it only if text follows directly.
TEST(ExtractWordTest, WordsAndTheSemicolonRule) {
  struct Case {
    std::string text;
    int n;
    std::string word;
  };
  const Case cases[] = {
      {"INTL 2:5/6 ;3:7/8", 3, ";3:7/8"},
      {"INTL 2:5/6 3:7/8", 3, "3:7/8"},
      {"INTL 2:5/6 ;3:7/8", 2, "2:5/6"},
      {"a b", 3, ""},
      {";;a", 1, ";a"},
      {"; a", 1, "a"},                 // blanks after the ";" drop it
      {"a;b", 2, ";b"},
      {"  a\t\tb  ", 2, "b"},
      {"a b", 0, ""},
      {"", 1, ""},
      {"a;", 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(c.text, c.n), c.word) << '"' << c.text << "\" " << c.n;
  }
}

TEST(AddBackslashTest, AppendsOnlyWhenMissing) {
  String path = "D:\\MAIL";
  AddBackslash(path);
  EXPECT_EQ(path, "D:\\MAIL\\");
  // A second call must change nothing.
  AddBackslash(path);
  EXPECT_EQ(path, "D:\\MAIL\\");
  String empty;
  AddBackslash(empty);
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace ravlen
