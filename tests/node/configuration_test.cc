/*
 * Writes configuration text to a temporary file, has ReadConfiguration read it, and compares the
 * resulting settings, access tables and console text with what is expected. The fixture holds one
 * Configuration and one AccessTables that successive reads in a test share, so a test that needs
 * empty tables or an output not yet stopped makes its own. Refused input is judged by three things
 * together: the false result, the stopped output and the exact message. Password lists are
 * separate files in the same directory, named from the configuration text, and their entries are
 * checked by searching the table after the read.
 */
#include "node/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen {
namespace {

using namespace std::string_literals;
using testing::CaptureConsole;
using testing::FailReadsAfterOpen;
using testing::FakeClock;
using testing::ReadFailure;
using testing::TempDir;
using testing::WriteFileBytes;


// Reads a configuration written as the given bytes.
class ConfigTest : public ::testing::Test {
 protected:
  bool Read(const std::string& bytes) { return Read(bytes, out_); }
  // Overwrites the same ravlen.cfg on each call and reads into the shared config_ and tables_.
  // Tests that expect a refusal pass their own Output, so that stopped() speaks for that one read.
  bool Read(const std::string& bytes, Output& out) {
    WriteFileBytes(dir_ / "ravlen.cfg", bytes);
    platform::TextReader file;
    EXPECT_EQ(file.Open(dir_ / "ravlen.cfg").code(), platform::kErrNone);
    return ReadConfiguration(file, config_, tables_, out);
  }
  // A file in the test directory; the path as a configuration word may name it.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  std::string Password(std::uint16_t point) {
    PasswordEntry key;
    key.PointNumber = point;
    int index = 0;
    if (!tables_.Passwords.Search(key, &index)) return "<none>";
    return tables_.Passwords.At(index).Password.str();
  }
  // Keeps the collection's own order, so comparing the result also checks the sorting.
  static std::vector<std::string> Words(const SortedCollection<String>& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.Count(); ++i) out.push_back(c.At(i).str());
    return out;
  }

  TempDir dir_;
  CaptureConsole console_;
  FakeClock clock_;
  // Must stay declared after console_ and clock_: members are initialised in declaration order,
  // and this one is built from both.
  Output out_{console_, clock_};
  Configuration config_;
  AccessTables tables_;
};

TEST_F(ConfigTest, EmptyFileKeepsDefaults) {
  // Both values are the opposite of the defaults, so the test fails if a read does not reset the
  // configuration first.
  config_.NetmailPath = "LEFT OVER";
  config_.DeleteRequests = false;
  ASSERT_TRUE(Read(""));
  EXPECT_TRUE(config_.NetmailPath.empty());
  EXPECT_TRUE(config_.DeleteRequests);
  EXPECT_TRUE(config_.KillSent);
  EXPECT_FALSE(config_.UpdateAtEnd);
  EXPECT_EQ(config_.PhoneDigits, 0);
  EXPECT_EQ(config_.MainAddress.Zone, 0);
  EXPECT_EQ(console_.text, "");
}

TEST_F(ConfigTest, KeywordsAndValues) {
  // The lines mix letter case, extra words, trailing blanks and comments. Keywords match in either
  // case, values are stored in upper case, and what follows a semicolon is dropped, so V34 and 300
  // must not turn up below.
  ASSERT_TRUE(Read(
      "address 2:5020/1042\r\n"
      "Mail /var/Spool/netmail extra words\r\n"
      "PNTSEG pnt.seg;comment\r\n"
      "PHONE 7-095-\r\n"
      "PHONENUM $B\r\n"
      "LOG ravlen.log\r\n"
      "FLAGS CM XA V32B \r\n"
      "FLAGS MO ; V34\r\n"
      "SPEED 9600 14400;300\r\n"
      "IMPLIES V32B = V32 V22 \r\n"
      "IMPLIES v32b => V32T\r\n"
      "MAIL /other\r\n"));
  EXPECT_EQ(config_.MainAddress.Zone, 2);
  EXPECT_EQ(config_.MainAddress.Net, 5020);
  EXPECT_EQ(config_.MainAddress.Node, 1042);
  EXPECT_EQ(config_.NetmailPath, "/OTHER");  // the last line wins
  EXPECT_EQ(config_.PointSegmentPath, "PNT.SEG");
  EXPECT_EQ(config_.PhonePrefix, "7-095-");
  // The dollar sign marks hexadecimal: $B is 11.
  EXPECT_EQ(config_.PhoneDigits, 11);
  EXPECT_EQ(config_.LogPath, "RAVLEN.LOG");
  // Words from both FLAGS lines gather in one sorted table; a second line adds to the first
  // instead of replacing it, unlike MAIL.
  EXPECT_EQ(Words(tables_.Flags), (std::vector<std::string>{"CM", "MO", "V32B", "XA"}));
  // Speeds are sorted as text, not as numbers: "14400" comes before "9600" because '1' sorts
  // before '9'.
  EXPECT_EQ(Words(tables_.Speeds), (std::vector<std::string>{"14400", "9600"}));
  // The two lines name the same key flag, yet each makes its own entry, in line order. The "=" and
  // "=>" between key and flags are not stored as flags.
  ASSERT_EQ(tables_.Implies.size(), 2u);
  EXPECT_EQ(tables_.Implies[0]->KeyFlag, "V32B");
  EXPECT_EQ(Words(tables_.Implies[0]->Flags), (std::vector<std::string>{"V22", "V32"}));
  EXPECT_EQ(tables_.Implies[0]->State, 0);
  EXPECT_EQ(tables_.Implies[1]->KeyFlag, "V32B");
  EXPECT_EQ(Words(tables_.Implies[1]->Flags), (std::vector<std::string>{"V32T"}));
}

TEST_F(ConfigTest, ImpliesKeyFlagIsCut) {
  // The key keeps ten characters, so the twelve of ABCDEFGHIJKL lose K and L. A bare IMPLIES still
  // adds an entry, with an empty key.
  ASSERT_TRUE(Read("IMPLIES ABCDEFGHIJKL\r\nIMPLIES\r\n"));
  ASSERT_EQ(tables_.Implies.size(), 2u);
  EXPECT_EQ(tables_.Implies[0]->KeyFlag, "ABCDEFGHIJ");
  EXPECT_EQ(tables_.Implies[0]->Flags.Count(), 0);
  EXPECT_EQ(tables_.Implies[1]->KeyFlag, "");
}

TEST_F(ConfigTest, SwitchesCannotBeUndone) {
  // Each switch reacts to one word: NO clears DELETE and KILLSENT, YES sets UPDATEEND. The
  // opposite word on a later line changes nothing.
  ASSERT_TRUE(Read(
      "DELETE NO\r\nDELETE YES\r\n"
      "KILLSENT no\r\nKILLSENT YES\r\n"
      "UPDATEEND YES\r\nUPDATEEND NO\r\n"));
  EXPECT_FALSE(config_.DeleteRequests);
  EXPECT_FALSE(config_.KillSent);
  EXPECT_TRUE(config_.UpdateAtEnd);

  // A single letter or a missing value is not the full word, so the switches stay at their
  // defaults. This also shows that the values set by the first read do not carry over.
  ASSERT_TRUE(Read("DELETE N\r\nKILLSENT\r\nUPDATEEND Y\r\n"));
  EXPECT_TRUE(config_.DeleteRequests);
  EXPECT_TRUE(config_.KillSent);
  EXPECT_FALSE(config_.UpdateAtEnd);
}

TEST_F(ConfigTest, TemplatePathAppliesToLaterLines) {
  // A template name is joined to the path in force at its own line, so good.tpl, read before any
  // path, stays bare. A backslash is put between them unless the path already ends in a colon,
  // slash or backslash: "c:\tpl" gains one, "d:" does not.
  ASSERT_TRUE(Read(
      "GOODTEMPLATE good.tpl\r\n"
      "TEMPLATE_PATH c:\\tpl\r\n"
      "BADTEMPLATE bad.tpl\r\n"
      "TEMPLATE_PATH d:\r\n"
      "DELETETEMPLATE del.tpl\r\n"
      "TEMPLATE_PATH /srv/tpl/\r\n"
      "HELPTEMPLATE help.tpl\r\n"
      "TEMPLATE_PATH e:\\x\\\r\n"
      "ERRORSLIST errors.lst\r\n"));
  EXPECT_EQ(config_.GoodTemplate, "GOOD.TPL");
  EXPECT_EQ(config_.BadTemplate, "C:\\TPL\\BAD.TPL");
  EXPECT_EQ(config_.DeleteTemplate, "D:DEL.TPL");
  EXPECT_EQ(config_.HelpTemplate, "/SRV/TPL/HELP.TPL");
  EXPECT_EQ(config_.ErrorsListPath, "E:\\X\\ERRORS.LST");

  // An empty path given explicitly differs from no path line at all: it has no closing separator,
  // so the backslash is still added and "g" becomes "\G".
  ASSERT_TRUE(Read("TEMPLATE_PATH\r\nGOODTEMPLATE g\r\n"));
  EXPECT_EQ(config_.GoodTemplate, "\\G");
}

TEST_F(ConfigTest, SyntaxErrorNamesTheLine) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"MAIL x\r\n\r\n   \r\n; comment\r\n  ;x\r\nBOGUS\r\n", "Unknown keyword \"BOGUS\"\n.Cfg syntax error in line 6\n"},
      {"\tMAIL x\r\n", "A tab before the keyword is not allowed (MAIL)\n.Cfg syntax error in line 1\n"},
      {"  \t \tPhoneNum 11\r\n", "A tab before the keyword is not allowed (PhoneNum)\n.Cfg syntax error in line 1\n"},
      {"\tBOGUS x\r\n", "Unknown keyword \"\tBOGUS\"\n.Cfg syntax error in line 1\n"},
      {"MAIL\tx\r\n", "Unknown keyword \"MAIL\tx\"\n.Cfg syntax error in line 1\n"},
      {"MAIL: x\r\n", "Unknown keyword \"MAIL:\"\n.Cfg syntax error in line 1\n"},
      {"mail=x ; comment\r\n", "Unknown keyword \"mail=x\"\n.Cfg syntax error in line 1\n"},
      {"MAIL x\nPNTSEG y\nFlag;CM\n", "Unknown keyword \"Flag\"\n.Cfg syntax error in line 3\n"},
  };
  for (const Case& c : cases) {
    console_.text.clear();
    Output out(console_, clock_);
    EXPECT_FALSE(Read(c.text, out));
    EXPECT_TRUE(out.stopped());
    EXPECT_EQ(console_.text, c.shown) << c.text;
  }
}

TEST_F(ConfigTest, ValuesThatCannotBeRead) {
  struct Case {
    const char* text;
    const char* fatal;
  };
  // An empty second field marks text that must be read successfully. 2147483648 is one more than a
  // signed 32-bit integer holds. "PASSWORD 5" fails because the number is looked for behind the
  // first character, and nothing is left there.
  const Case cases[] = {
      {"ADDRESS 2:5020/x\r\n", "Main Address is bad or missing\n"},
      {"ADDRESS :5020/1\r\n", "Main Address is bad or missing\n"},
      {"ADDRESS\r\nMAIL x\r\n", ""},  // empty: 0:0/0, checked after reading
      {"PHONENUM 7x\r\n", "Number of Phone digits is bad\n"},
      {"PHONENUM\r\n", "Number of Phone digits is bad\n"},
      {"PHONENUM 2147483648\r\n", "Number of Phone digits is bad\n"},
      {"PASSWORD 5 SECRET\r\n", "Point Number is bad\n"},
      {"PASSWORD .x SECRET\r\n", "Point Number is bad\n"},
      {"PASSWORD\r\n", "Point Number is bad\n"},
      {"PASSWORD_LIST nowhere.lst\r\n", "nowhere.lst: no such file or directory\nPassword list not found\n"},
      {"PASSWORD_LIST\r\n", "Password list not found\n"},
  };
  for (const Case& c : cases) {
    console_.text.clear();
    Output out(console_, clock_);
    bool fatal = *c.fatal != '\0';
    EXPECT_EQ(Read(c.text, out), !fatal) << c.text;
    EXPECT_EQ(out.stopped(), fatal) << c.text;
    EXPECT_EQ(console_.text, c.fatal) << c.text;
  }
}

// A configuration or password list that cannot be read to its end stops the
// run, naming the file and the reason, before its cut text is used.
TEST_F(ConfigTest, ReadErrorsStopTheRun) {
  WriteFileBytes(dir_ / "ravlen.cfg", "PHONENUM 7\r\n");
  {
    platform::TextReader file;
    ASSERT_EQ(file.Open(dir_ / "ravlen.cfg").code(), platform::kErrNone);
    ReadFailure failure{"ravlen.cfg"};
    // Armed by hand because the file was opened before the hook was set. The list further down is
    // opened while the hook is in place, so there the flag is left alone.
    failure.armed = true;
    platform::SetFaultHook(&FailReadsAfterOpen, &failure);
    Output out(console_, clock_);
    // The last argument gives the name shown in the error message; the fixture's Read leaves it
    // out.
    EXPECT_FALSE(ReadConfiguration(file, config_, tables_, out, dir_ / "ravlen.cfg"));
    // The hook is global and points at a local object, so it has to be cleared before that object
    // goes out of scope.
    platform::SetFaultHook(nullptr, nullptr);
    EXPECT_TRUE(out.stopped());
    // The file says 7, but the failed read must leave the default.
    EXPECT_EQ(config_.PhoneDigits, 0);
    EXPECT_EQ(console_.text,
              (dir_ / "ravlen.cfg") + ": input/output error\nRavlen.cfg is missing\n");
  }
  console_.text.clear();
  std::string list = Write("pw.lst", "2:5020/1042.3 three\r\n");
  ReadFailure failure{"PW.LST"};  // configuration words are upper-cased
  platform::SetFaultHook(&FailReadsAfterOpen, &failure);
  Output out(console_, clock_);
  EXPECT_FALSE(Read("ADDRESS 2:5020/1042\r\nPASSWORD_LIST " + list + "\r\n", out));
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(Password(3), "<none>");
  // Comparing from the first ": " on leaves out the path in front of it.
  EXPECT_EQ(console_.text.substr(console_.text.find(": ")),
            ": input/output error\nPassword list not found\n");
}

TEST_F(ConfigTest, IntegersKeepTheirLowBits) {
  struct Case {
    const char* word;
    std::int16_t digits;
  };
  // Values are cut to 16 bits: 70000 - 65536 = 4464. By the same rule point .65537 below becomes
  // 1.
  const Case cases[] = {{"7", 7}, {"+7", 7}, {"$1f", 31}, {"-1", -1}, {"70000", 4464}, {"0", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Read(std::string("PHONENUM ") + c.word + "\r\n")) << c.word;
    EXPECT_EQ(config_.PhoneDigits, c.digits) << c.word;
  }
  ASSERT_TRUE(Read("PASSWORD x$10 A\r\nPASSWORD .65537 B\r\n"));
  EXPECT_EQ(Password(16), "A");
  EXPECT_EQ(Password(1), "B");
}

TEST_F(ConfigTest, PasswordLinesAndLists) {
  // The lines cover an address with and without the node part, a foreign node, a foreign net, an
  // unreadable node, a blank line, a comment and a missing password. A line that starts at the
  // point counts as the main node's.
  std::string first = Write("first.lst",
                            "2:5020/1042.7 seven,extra\r\n"
                            ".8 eight\r\n"
                            "2:5020/99.9 othernode\r\n"
                            "2:6000/1042.10 othernet\r\n"
                            "2:5020/10x42.11 garbage\r\n"
                            "\r\n"
                            "   ; 2:5020/1042.12 comment\r\n"
                            "2:5020/1042.13\r\n"
                            ".5 fromlist\r\n");
  // The last line has no line end and must still be taken.
  std::string second = Write("second.lst", ".7 again\r\n.14 fourteen");
  ASSERT_TRUE(Read("ADDRESS 2:5020/1042\r\n"
                   "PASSWORD .5 early\r\n"
                   "PASSWORD .5 Later\r\n"
                   "PASSWORD_LIST " + first + "\r\n"
                   "PASSWORD_LIST " + second + "\r\n"
                   "PASSWORD .8 final\r\n"
                   "PASSWORD .15\r\n"));
  EXPECT_EQ(Password(5), "LATER");   // a list never replaces an entry
  EXPECT_EQ(Password(7), "SEVEN");   // the first list to name a point wins
  EXPECT_EQ(Password(8), "FINAL");   // a later PASSWORD line wins over the lists
  EXPECT_EQ(Password(9), "<none>");  // another node
  // Only the node is compared with the main address, so net 6000 with node 1042 is accepted while
  // node 99 is not.
  EXPECT_EQ(Password(10), "OTHERNET");
  EXPECT_EQ(Password(11), "<none>");
  EXPECT_EQ(Password(12), "<none>");
  EXPECT_EQ(Password(13), "");
  EXPECT_EQ(Password(14), "FOURTEEN");
  EXPECT_EQ(Password(15), "");
  // Points 5, 7, 8, 10, 13, 14 and 15; repeated points do not add entries.
  EXPECT_EQ(tables_.Passwords.Count(), 7);
}

TEST_F(ConfigTest, PasswordListReadAgainstTheAddressInForce) {
  std::string list = Write("p.lst", ".7 seven\r\n2:5020/1042.8 eight\r\n");
  // Before any ADDRESS the main node is 0: only ".7" (node 0) is taken.
  ASSERT_TRUE(Read("PASSWORD_LIST " + list + "\r\nADDRESS 2:5020/1042\r\n"));
  // The ADDRESS line that follows the list does not change which entries were taken, although the
  // table is searched only after the whole file has been read.
  EXPECT_EQ(Password(7), "SEVEN");
  EXPECT_EQ(Password(8), "<none>");
}

// The lists' entries are parsed when the table is first searched, but what
// the configuration says of them stays as if they were parsed in line
// order: a table that fills up stops the run at the line that filled it.
TEST_F(ConfigTest, PasswordsThatFillTheTableStopAtTheLineThatFilledIt) {
  std::string entries;
  for (int point = 1; point < kMaxCollectionSize; ++point) entries += "." + std::to_string(point) + " pw\r\n";
  const std::string list = "PASSWORD_LIST " + Write("many.lst", entries) + "\r\n";  // one entry short of full
  // These points must lie above the ones in the list; a repeated point would replace an entry and
  // the table would not overflow.
  const std::string two = "PASSWORD .20000 a\r\nPASSWORD .20001 b\r\n";
  const struct {
    std::string config;
    const char* said;
  } cases[] = {
      {list + two, "Too many entries for PASSWORD in line 3\n"},
      {two + list, "Too many entries for PASSWORD_LIST in line 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    console_.text.clear();
    // A new table for each case, so that the count starts at zero.
    AccessTables tables;
    WriteFileBytes(dir_ / "ravlen.cfg", c.config);
    platform::TextReader file;
    ASSERT_EQ(file.Open(dir_ / "ravlen.cfg"), platform::kErrNone);
    Output out(console_, clock_);
    EXPECT_FALSE(ReadConfiguration(file, config_, tables, out));
    EXPECT_TRUE(out.stopped());
    EXPECT_EQ(console_.text, c.said);
  }

  // A list that fits is held, and found complete once searched.
  console_.text.clear();
  // Point 1 is already in the list, so this line replaces its password and the count stays one
  // below the limit.
  ASSERT_TRUE(Read(list + "PASSWORD .1 first\r\n"));
  EXPECT_EQ(console_.text, "");
  EXPECT_EQ(Password(1), "FIRST");
  EXPECT_EQ(Password(kMaxCollectionSize - 1), "PW");
  EXPECT_EQ(tables_.Passwords.Count(), kMaxCollectionSize - 1);
}

TEST_F(ConfigTest, UFlagWhileReadingFlags) {
  // Once the word "U" has been compared, a stored "UENC" on the search path
  // stands for ENC, and ENC is not stored.
  ASSERT_TRUE(Read("FLAGS A B C UENC V W X Y Z\r\nFLAGS U ENC\r\n"));
  EXPECT_EQ(Words(tables_.Flags),
            (std::vector<std::string>{"A", "B", "C", "U", "UENC", "V", "W", "X", "Y", "Z"}));

  // With new tables and no U among the words, ENC is stored as usual; the U compared in the read
  // before has no effect here.
  AccessTables fresh;
  WriteFileBytes(dir_ / "ravlen.cfg", "FLAGS A B C UENC V W X Y Z\r\nFLAGS ENC\r\n");
  platform::TextReader file;
  ASSERT_EQ(file.Open(dir_ / "ravlen.cfg").code(), platform::kErrNone);
  ASSERT_TRUE(ReadConfiguration(file, config_, fresh, out_));
  EXPECT_EQ(Words(fresh.Flags),
            (std::vector<std::string>{"A", "B", "C", "ENC", "UENC", "V", "W", "X", "Y", "Z"}));
}

// A line counts up to its 255th byte, but for the netmail path, which is
// taken whole (a comment behind it too is still one).
TEST_F(ConfigTest, OnlyTheNetmailPathRunsPastTheLinesField) {
  const std::string path = "/" + std::string(299, 'n');
  const std::string other = "/" + std::string(299, 'p');
  ASSERT_TRUE(Read("MAIL " + path + " ;" + std::string(300, 'c') + "\r\nPNTSEG " + other +
                   "\r\nFLAGS " + std::string(246, ' ') + "CM XA\r\n"));
  EXPECT_EQ(config_.NetmailPath, "/" + std::string(299, 'N'));
  // "PNTSEG " takes 7 of the 255 bytes, which leaves 248: the slash and 247 letters.
  EXPECT_EQ(config_.PointSegmentPath, "/" + std::string(247, 'P'));
  // "FLAGS " and the blanks fill 252 bytes, CM is bytes 253 and 254, and XA begins at 256.
  EXPECT_EQ(Words(tables_.Flags), (std::vector<std::string>{"CM"}));  // XA lies past byte 255

  // A keyword cut at byte 255 is read as the cut word, with no value.
  ASSERT_TRUE(Read(std::string(251, ' ') + "MAILBOX /x\r\n"));
  EXPECT_EQ(config_.NetmailPath, "");
  // Here the keyword ends exactly at byte 255, and the path, which lies wholly past it, is still
  // read.
  ASSERT_TRUE(Read(std::string(251, ' ') + "MAIL /x\r\n"));
  EXPECT_EQ(config_.NetmailPath, "/X");
}

// A comment right behind a keyword leaves its value empty, as one behind a
// blank does; the netmail path, taken whole, so too (this line once read
// past the line's end and threw).
TEST_F(ConfigTest, CommentRightBehindTheKeywordIsAnEmptyValue) {
  const std::string long_comment = ";" + std::string(300, 'c');
  // The last two lines run past byte 255: one has its semicolon right behind the keyword near the
  // start, the other has it exactly at byte 255.
  for (const std::string& line : {"MAIL;"s, "MAIL;x"s, "MAIL ;x"s, "MAIL   ;"s, "MAIL" + long_comment,
                                  std::string(250, ' ') + "MAIL;" + std::string(20, 'x')}) {
    SCOPED_TRACE(line);
    config_.NetmailPath = "LEFT OVER";
    // The PNTSEG line shows that reading goes on properly with the next line.
    ASSERT_TRUE(Read(line + "\r\nPNTSEG p\r\n"));
    EXPECT_EQ(config_.NetmailPath, "");
    EXPECT_EQ(config_.PointSegmentPath, "P");
  }
  // Every keyword so: the line is read (or refused) without a crash.
  for (const char* keyword : {"ADDRESS", "MAIL", "PNTSEG", "GOODTEMPLATE", "BADTEMPLATE", "PASSWORD", "FLAGS",
                              "SPEED", "PHONE", "PHONENUM", "LOG", "KILLSENT", "UPDATEEND", "IMPLIES",
                              "DELETETEMPLATE", "HELPTEMPLATE", "PASSWORD_LIST", "DELETE", "TEMPLATE_PATH",
                              "ERRORSLIST", "MAILTYPE"}) {
    SCOPED_TRACE(keyword);
    Output out(console_, clock_);
    // The result is ignored because some keywords, such as PHONENUM, refuse an empty value. Each
    // keyword gets its own Output, since a refusal stops it.
    Read(std::string(keyword) + ";\r\n" + keyword + ";x\r\n", out);
  }
}

TEST_F(ConfigTest, BadBytesDoNotCrash) {
  std::string long_value(100000, 'x');
  // The s suffix keeps the bytes behind the \0; as a plain C string the text would end there. The
  // expected value gives its length of 3 for the same reason.
  ASSERT_TRUE(Read("MAIL " + long_value + "\r\n" + std::string(100000, ';') +
                   "\r\nPNTSEG a\0b\r\nLOG end"s));
  EXPECT_EQ(config_.NetmailPath, std::string(100000, 'X'));  // taken whole
  EXPECT_EQ(config_.PointSegmentPath.view(), std::string_view("A\0B", 3));
  EXPECT_EQ(config_.LogPath, "END");  // no final line end

  std::string garbage;
  // As 37 is odd, every 256 steps produce each byte value once, so the 4096 bytes hold all of them
  // 16 times, line ends and zeros included, and are the same on every run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) & 0xFF);
  Output out(console_, clock_);
  EXPECT_FALSE(Read(garbage, out));
  EXPECT_TRUE(out.stopped());

  std::string list = Write("bad.lst", std::string(100000, '7') + "\r\n\0\0\0\r\n"s + garbage);
  // The bytes that stop the run as a configuration do not stop it inside a password list. This
  // read uses the fixture's Output because the local one is already stopped.
  ASSERT_TRUE(Read("PASSWORD_LIST " + list + "\r\n"));
}

}  // namespace
}  // namespace ravlen
