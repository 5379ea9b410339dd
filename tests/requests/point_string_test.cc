/*
 * Follows a point line from the text of a request to the verdict on it. ReadPointString looks for
 * "Point,", drops blanks, tries to join the next line and stores the result in the request;
 * ValidatePointString then goes through its fields and leaves a code in RequestError. The smaller
 * steps, CheckImplies, CheckPhone and TakeField, are tested on their own. The rules for flags keep
 * state in the shared tables, which must not pass from one string to the next.
 */
#include <string>
#include <vector>

#include "testing/request_fixture.h"

namespace ravlen::testing {
namespace {

using PointStringTest = RequestTest;

// Reads the point string of a request from point 5 with the given text.
class ReadTest : public RequestTest {
 protected:
  bool Read(const std::string& body) {
    RequestSpec spec;
    spec.body = body;
    PutRequest(1, spec);
    RequestContext& c = OpenAt(1);
    c.Request.SenderAddress = spec.orig;
    console.text.clear();
    // False means that no keyword was found. True says nothing about validity: the line may still
    // be refused later.
    return ReadPointString(c);
  }
  const String& Result() const { return context->Request.PointString; }
};

TEST_F(ReadTest, FindsTheKeywordOnlyAsWritten) {
  struct Case {
    const char* name;
    std::string body;
    bool found;
    std::string result;
  };
  const std::string rest = "5,S,L,N,7-095-123-4567,9600,XA";
  // The search does not look back. In "PPoint," the second P breaks the match begun by the first
  // and is not tried as a new start, so nothing is found on that line. In "Poin Point," it is a
  // blank that breaks the match, and the P after it starts afresh.
  const std::vector<Case> cases = {
      {"capitals", "POINT," + rest + "\r", false, ""},
      {"no keyword", "Hello\rWorld\r", false, ""},
      {"empty text", "", false, ""},
      {"inside a line", "My new line: Point," + rest + "\r", true, "Point," + rest},
      {"doubled first letter", "PPoint," + rest + "\r", false, ""},
      {"doubled, then again", "PPoint,x\rPoint," + rest + "\r", true, "Point," + rest},
      {"broken match", "Poin Point," + rest + "\r", true, "Point," + rest},
      {"last line without CR", "Point," + rest, true, "Point," + rest},
      {"keyword at the very end", "Point,", true, "Point,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.body), c.found);
    EXPECT_EQ(Result().str(), c.result);
  }
}

TEST_F(ReadTest, DropsBlanksAndJoinsAContinuationOnlyWhenTheWholeIsValid) {
  struct Case {
    const char* name;
    std::string body;
    std::string result;
    std::string console;
  };
  const std::string first = "Point,5,S,L,N,7-095-123-4567,9600,";
  // "String is valid" speaks of the joined line. With a tearline next, the join gives an invalid
  // last flag, so the first line is kept alone and the message is missing, although that line
  // would pass by itself. In the first case nothing follows, so the join is the line itself.
  const std::vector<Case> cases = {
      {"blanks", "Point, 5, My Station, Moscow, Joe User, 7-095-123-4567, 9600, XA\r",
       "Point,5,MyStation,Moscow,JoeUser,7-095-123-4567,9600,XA",
       "String is valid\nString processed:\n"
       "Point,5,MyStation,Moscow,JoeUser,7-095-123-4567,9600,XA\n"},
      {"flags on the next line", first + "\rXA,CM\r--- tear\r", first + "XA,CM",
       "String is valid\nString processed:\n" + first + "XA,CM\n"},
      {"tearline after a valid line", first + "XA\r--- tear\r", first + "XA",
       "String processed:\n" + first + "XA\n"},
      {"neither valid", "Point,5,S\r--- tear\r", "Point,5,S",
       "String processed:\nPoint,5,S\n"},
      {"a line feed in the continuation", "Point,5,S\r\nX\r", "Point,5,S",
       "String processed:\nPoint,5,S\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Read(c.body));
    EXPECT_EQ(Result().str(), c.result);
    EXPECT_EQ(console.text, c.console);
  }
}

TEST_F(ReadTest, LongAndOddInputIsCutNeverOverrun) {
  std::string huge = "Point,5," + std::string(10000, 'x') + "\r" + std::string(10000, 'y') + "\r";
  EXPECT_TRUE(Read(huge));
  // A String holds at most 255 bytes; the rest is dropped and the next line no longer fits.
  EXPECT_EQ(Result().size(), 255u);
  EXPECT_EQ(Result().view().substr(0, 9), "Point,5,x");
  EXPECT_FALSE(ValidatePointString(*context));

  std::string binary = "Point,";
  for (int b = 1; b < 256; ++b) {
    // CR is left out because it would end the line early and hide the bytes above it.
    if (b != 13) binary += static_cast<char>(b);
  }
  EXPECT_TRUE(Read(binary + "\r"));
  EXPECT_FALSE(ValidatePointString(*context));
  EXPECT_EQ(context->Request.RequestError, 10);
  // What the console shows of it holds no control byte.
  for (char ch : console.text) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 32);
}

// The text is searched as it is at hand, a window and then large blocks at
// a time: a keyword or a line split by the edge of one reads as any other.
TEST_F(ReadTest, KeywordAndLinesAcrossTheEdgesOfWhatIsRead) {
  const std::string rest = "5,S,L,N,7-095-123-4567,9600,XA";
  const std::size_t text_start = RequestBytes(RequestSpec()).size() - 1;  // where the body begins
  for (std::size_t edge : {std::size_t{4000}, std::size_t{4000 + 60 * 1024}}) {
    for (std::size_t shift = 0; shift < 9; ++shift) {
      // The keyword, then the first line's end, then the continuation, begin
      // a few bytes before the edge.
      const std::size_t at = edge - text_start - 4 + shift;
      std::string filler(at, 'x');
      // Breaks the filler into lines of 80 characters.
      for (std::size_t i = 80; i < filler.size(); i += 81) filler[i] = '\r';
      SCOPED_TRACE("edge " + std::to_string(edge) + ", shift " + std::to_string(shift));
      EXPECT_TRUE(Read(filler + "Point," + rest + "\r,CM\r"));
      EXPECT_EQ(Result().str(), "Point," + rest + ",CM");
      // The doubled P must be refused at an edge as anywhere else, so the short second line is the
      // one found. Two bytes less filler move the edge to other places in the keyword.
      EXPECT_TRUE(Read(filler.substr(0, filler.size() - 2) + "PPoint," + rest + "\rPoint,5\r"));
      EXPECT_EQ(Result().str(), "Point,5");
    }
  }
}

TEST_F(PointStringTest, ValidationCodes) {
  struct Case {
    std::string line;
    std::uint16_t point;
    std::uint16_t code;
  };
  const std::string tail = ",S,L,N,7-095-123-4567,9600,XA";
  // The first failing check decides the code. Bytes come first: "Point,5,S" with a line feed gives
  // 10, although fields are missing as well. Then 5 stands for a line that ends too soon, 6 for
  // the number, 7 for the phone, 8 for the speed and 9 for the flags. 65541 is 65536 + 5 and must
  // not pass as point 5 by wrapping round in 16 bits. 40000 is refused even for a sender with that
  // number. V32 beside V32B is refused in either order, but V32 with V22 passes, as the rule's key
  // V32B is absent.
  const std::vector<Case> cases = {
      {"Point,5" + tail, 5, 0},
      {"Point,05" + tail, 5, 0},
      {"Point,5" + tail + ",", 5, 0},               // a trailing comma does no harm
      {"Point,5" + tail + ",,CM", 5, 9},            // an empty flag must be found itself
      {"Point,5,S,L,N,7-095-123-4567,9600", 5, 9},  // no flag at all
      {"Point,5,S,L,N,7-095-123-4567", 5, 5},
      {"Point,5,S,L,N,7-095-123-4567,", 5, 5},
      {"Point,5,S,L,N,7-095-123-4567,,", 5, 8},
      {"Point,", 5, 5},
      {"Point,5\t" + tail, 5, 10},
      {"Point,5,S\n", 5, 10},
      {"Point,5" + tail + "\x80", 5, 10},
      {"Point,5" + tail + "\x7f", 5, 9},            // 127 is in range
      {"Point,5" + tail, 7, 6},
      {"Point,65541" + tail, 5, 6},
      {"Point,x" + tail, 5, 6},
      {"Point,-5" + tail, 5, 6},
      {"Point,40000" + tail, 40000, 6},
      {"Point,5,S,L,N,7-095-123-456,9600,XA", 5, 7},
      {"Point,5,S,L,N,-Unpublished-,9600,XA", 5, 0},
      {"Point,5,S,L,N,7-095-123-4567,2400,XA", 5, 8},
      {"Point,5" + tail + ",CM,V32B", 5, 0},
      {"Point,5" + tail + ",xa", 5, 9},             // flags keep their case
      {"Point,5" + tail + ",V32B,V32", 5, 9},
      {"Point,5" + tail + ",V32,V32B", 5, 9},
      {"Point,5" + tail + ",V32,V22", 5, 0},
      {"Point,5" + tail + ",V32B,V32B", 5, 0},
  };
  RequestContext& ctx = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // No check gives 99, so a valid line shows that the code is really set back to 0.
    ctx.Request.RequestError = 99;
    ctx.Request.PointString = c.line;
    ctx.Request.SenderAddress.Point = c.point;
    EXPECT_EQ(ValidatePointString(ctx), c.code == 0);
    EXPECT_EQ(ctx.Request.RequestError, c.code);
    EXPECT_EQ(ctx.Request.PointString, c.line);  // stored as written
  }
}

TEST_F(PointStringTest, UserFlagsCountOnlyAfterTheFlagUOfTheSameString) {
  AccessTables user_tables;
  for (const char* flag : {"CM", "U", "UENC", "V32", "XA"}) user_tables.Flags.Insert(String(flag));
  user_tables.Speeds.Insert(String("9600"));
  user_tables.Comparison = ComparisonState();
  // Called for its side effect: the context below needs the message area that Open creates.
  Open();
  RequestContext user_ctx(config, user_tables, out, *area, segment, clock);
  user_ctx.Request.SenderAddress.Point = 5;
  const std::string head = "Point,5,S,L,N,7-095-123-4567,9600,XA";
  // After U a flag is looked up with U in front, so ENC is found as UENC. The plain ",ENC" comes
  // right after a string that had U, to show that this state ends with the string. In ",ENC,U" the
  // U comes too late.
  for (const auto& [flags, valid] : std::vector<std::pair<std::string, bool>>{
           {",U,ENC", true}, {",ENC", false}, {",U,ENC", true}, {",ENC,U", false}}) {
    SCOPED_TRACE(flags);
    user_ctx.Request.PointString = head + flags;
    EXPECT_EQ(ValidatePointString(user_ctx), valid);
  }
}

TEST_F(PointStringTest, ImpliesStateIsPerStringAndEveryRuleIsConsulted) {
  auto second = std::make_unique<ImpliesRule>(tables.Comparison);
  second->KeyFlag = "CM";
  second->Flags.Insert(String("CM"));  // its own key: breaks on its own
  tables.Implies.push_back(std::move(second));
  RequestContext& ctx = Open();
  // The state lives in the tables and outlasts a call, so it has to be cleared before each new
  // string.
  ResetImpliesState(tables);
  EXPECT_TRUE(CheckImplies(ctx, "V32B"));
  // The key flag alone brings the rule to 4, which is still allowed.
  EXPECT_EQ(tables.Implies[0]->State, 4);
  EXPECT_FALSE(CheckImplies(ctx, "CM"));
  // CM is both key and listed flag of this rule, so a single call takes it all the way to 6.
  EXPECT_EQ(tables.Implies[1]->State, 6);
  // V22 is fine alone but clashes with the V32B seen two calls earlier, which takes the first rule
  // from 4 to 6.
  EXPECT_FALSE(CheckImplies(ctx, "V22"));
  EXPECT_EQ(tables.Implies[0]->State, 6);
  // The switch is shared by all comparisons on these tables and must be off again once a check
  // returns.
  EXPECT_FALSE(tables.Comparison.ImpliesCheckActive);
  ResetImpliesState(tables);
  EXPECT_EQ(tables.Implies[0]->State, 0);
  EXPECT_EQ(tables.Implies[1]->State, 0);
}

TEST(CheckPhoneTest, PrefixDigitsAndDashes) {
  Configuration config;
  config.PhonePrefix = "7-095";
  config.PhoneDigits = 11;
  struct Case {
    const char* phone;
    bool ok;
    const char* after;
  };
  // The prefix is compared as written, dashes included: 7095-123-4567 has its eleven digits and
  // still fails. On success the dashes are gone from the field, while -Unpublished- stays whole
  // and must match in case. What a refused field holds afterwards is left open.
  const std::vector<Case> cases = {
      {"7-095-123-4567", true, "70951234567"},
      {"-Unpublished-", true, "-Unpublished-"},
      {"-unpublished-", false, nullptr},
      {"7-095-123-456", false, nullptr},
      {"7-095-123-45678", false, nullptr},
      {"7095-123-4567", false, nullptr},
      {"7-095-123/4567", false, nullptr},
      {"7-09", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    String f(c.phone);
    EXPECT_EQ(CheckPhone(config, f), c.ok);
    if (c.after != nullptr) {
      EXPECT_EQ(f, c.after);
    }
  }
  config.PhonePrefix.Clear();  // matches every phone
  config.PhoneDigits = 3;
  String f("1-2-3");
  EXPECT_TRUE(CheckPhone(config, f));
}

TEST(TakeFieldTest, OneFieldAndItsComma) {
  String s("a,,b,");
  String f;
  // Two commas in a row give an empty field. A trailing comma leaves nothing behind, so "b," and
  // "b" look the same to the caller, and taking from an empty string gives an empty field again.
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"a", ",b,"}, {"", "b,"}, {"b", ""}, {"", ""}};
  for (const auto& [field, rest] : steps) {
    TakeField(s, f);
    EXPECT_EQ(f, field);
    EXPECT_EQ(s, rest);
  }
}

}  // namespace
}  // namespace ravlen::testing
