// "Check" run by the built program on node folders made by each test: what
// it finds, its exit code, and that it leaves the node as it was.
#include <filesystem>
#include <string>
#include <vector>

#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

// Changes only the ASCII letters A to Z, so digits, dots and slashes stay as they are and the
// result does not depend on the locale. The parameter is a copy, and the caller's string is left
// alone.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The segment of a clean node: every point with a password holds a line
// that today's rules accept, in number order.
const std::string kCleanSegment = kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7;

// The configuration's lines: RequestNode's 17, then the test's own.
constexpr int kFirstExtraLine = 18;

// A node on which Check finds nothing: RequestNode's files with a segment that gives every point
// with a password (3, 5 and 7) its line. A test changes what it is about and compares the whole
// output, so a change to this starting state shows up as extra findings in nearly every test here.
class CheckNode : public RequestNode {
 public:
  // Replaces the segment that RequestNode wrote. That one has no line for point 5, which alone
  // would give a warning and exit code 1.
  CheckNode() { Write("pnt.seg", kCleanSegment); }
  // Runs the program once on the files as they are now. A test may rewrite files and call it
  // again, as nothing is kept between calls.
  RunResult Check() {
    // The path is glued to -cfg, since a path in a word of its own is not taken. The node folder
    // is passed as the last argument, as in the other runs here.
    return RunProgram(RavlenBinary(), {"Check", "-cfg" + (*this / "ravlen.cfg")}, path());
  }
  // Findings name every file as it is on disk, whatever the configuration's
  // letter case and separators (a missing name in lower case).
  std::string Cfg() const { return *this / "ravlen.cfg"; }
  // Joins the name unchanged, so the caller must give the letter case that is expected in the
  // finding. InTemplatePath is for names that the test writes in upper case, as "GOOD.TPL" for
  // good.tpl.
  std::string Name(const std::string& name) const { return *this / name; }
  // A template or the errors list, named behind TEMPLATE_PATH.
  std::string InTemplatePath(const std::string& name) const { return *this / Lower(name); }
};

// What Check prints after the banner and the "Using" line.
std::string Findings(const RunResult& r) {
  // Everything up to and including this text is cut off. The expected strings can then be compared
  // whole, which also catches findings that are too many or in another order.
  std::size_t at = r.err.find(" config file\n");
  // 13 is the length of " config file\n", counting the blank in front and the line feed; change
  // both together. When the line is absent the full error output comes back, so a failed
  // comparison shows what was printed instead.
  return at == std::string::npos ? r.err : r.err.substr(at + 13);
}

// The place as it stands behind a file name in a finding: Line(18) is ":18: ". Findings about a
// whole file have no number and write ": " themselves.
std::string Line(int n) { return ":" + std::to_string(n) + ": "; }

// The base case for the other tests. The exit codes they rely on are 0 for no finding, 1 for
// warnings only and 255 as soon as there is one error.
TEST(CheckTest, CleanNodeHasNoFinding) {
  CheckNode node;
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 0);
  // Check writes its findings and totals to the error output, so the standard output stays empty
  // even when all is well.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Findings(r), "0 error(s), 0 warning(s)\n");
  // Position 0 means that the banner comes before anything else; a mere "found" would let other
  // text stand in front of it.
  EXPECT_EQ(r.err.find("Ravlen ver "), 0u);
  EXPECT_NE(r.err.find("Using " + node.Cfg() + " config file\n"), std::string::npos);
}

TEST(CheckTest, QuietShowsOnlyTheBannerAndTheCodeTells) {
  CheckNode node;
  node.Write("pnt.seg", kSegment);  // point 5 has a password and no line
  RunResult r = RunProgram(RavlenBinary(), {"check", "-q", "-cfg" + (node / "ravlen.cfg")}, node.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("Using"), std::string::npos);
  // The lower case matters: findings begin with "Warning:", while the totals line ends in
  // "warning(s)". This line therefore shows that the totals are left out too.
  EXPECT_EQ(r.err.find("warning"), std::string::npos);
}

// Every condition that stops a Scan, found in one run.
TEST(CheckTest, EveryStopOfTheConfigurationAtOnce) {
  CheckNode node;
  node.SetConfig(
      "FLAG XA\r\n"
      "ADDRESS 2:50x0/1\r\n"
      "PASSWORD 5 SECRET\r\n"
      "PHONENUM seven\r\n"
      "PASSWORD_LIST none.lst\r\n");
  RunResult r = node.Check();
  const std::string cfg = node.Cfg();
  // A wrong line does not end the check: all five errors are gathered first, and only the exit
  // code tells that a scan would stop.
  EXPECT_EQ(r.exit_code, 255);
  // The values come back in upper case ("2:50X0/1", "SEVEN") because the configuration is read
  // that way. The missing password list is different: its finding begins with the file's name in
  // lower case, and the configuration line follows at the end as ":22".
  EXPECT_EQ(Findings(r),
            "Error: " + cfg + Line(18) + ".Cfg syntax error: FLAG is no keyword\n" +
            "Error: " + cfg + Line(19) + "Main Address is bad or missing: \"2:50X0/1\"\n" +
            "Error: " + cfg + Line(20) + "Point Number is bad: \"5\"\n" +
            "Error: " + cfg + Line(21) + "Number of Phone digits is bad: \"SEVEN\"\n" +
            "Error: none.lst: no such file or directory; Password list not found; named at " + cfg + ":22\n" +
            "5 error(s), 0 warning(s)\n");
}

// A full table refuses every later line of its keyword; one error says so.
TEST(CheckTest, AFullTableIsOneError) {
  // Points 8 to 16387 get a password each, which makes 16380 lines. That is more than the table
  // takes, because points 3, 5 and 7 are in it already.
  CheckNode node;
  std::string passwords;
  for (int point = 8; point < 8 + 16380; ++point) {
    passwords += "PASSWORD ." + std::to_string(point) + " x\r\n";
  }
  node.SetConfig(passwords);
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 255);
  // The table held three points already: the 16378th line fills it.
  const int line = kFirstExtraLine + 16377;
  // The line is 18 + 16377 = 16395. Before it come the three points of the node and 16377 lines of
  // the test, 16380 entries together. The number appears twice in the message, as the place and
  // within the text.
  const std::string full = "Error: " + node.Cfg() + Line(line) +
                           "Too many entries for PASSWORD in line " + std::to_string(line) + "\n";
  // Searches for this one message instead of comparing the whole output, so the test does not
  // depend on what else is said about thousands of points without a segment line.
  EXPECT_NE(r.err.find(full), std::string::npos);
  // The search begins right behind the first message. Two more lines, 16396 and 16397, meet the
  // full table as well, and they must not bring a second one.
  EXPECT_EQ(r.err.find("Too many", r.err.find(full) + full.size()), std::string::npos);
}

// Each wrong path is named with the configuration's line that gives it.
TEST(CheckTest, EveryFileAScanOpens) {
  CheckNode node;
  // Six settings, six errors: the numbers at the ends of the lines are the configuration lines
  // that the findings must name. Each setting here comes after RequestNode's own for the same
  // keyword, and the later one counts.
  node.SetConfig(
      "LOG " + (node / "nodir/ravlen.log") + "\r\n" +                 // 18
      "ERRORSLIST none.lst\r\n"                                         // 19
      "PNTSEG " + (node / "none.seg") + "\r\n" +                      // 20
      "MAIL " + (node / "nowhere") + "\r\n" +                         // 21
      "BADTEMPLATE gone.tpl\r\n"                                        // 22
      "HELPTEMPLATE folder\r\n");                                       // 23
  // A name that exists but is a folder. It has to give "is a directory" and not "no such file or
  // directory", so it must be there before Check runs.
  std::filesystem::create_directory(node / "folder");
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 255);
  // The common middle part of every finding, for example "; LOG at <cfg>:18 names the log". The
  // number and the role of the file are added behind it.
  const std::string at = " at " + node.Cfg() + ":";
  // The findings follow the order log, errors list, segment, netmail folder, templates. Here this
  // happens to be the order of the lines as well.
  EXPECT_EQ(Findings(r),
            "Error: " + node.Name("nodir/ravlen.log") + ": no such file or directory; Can't create Log file"
                "; LOG" + at + "18 names the log\n" +
            "Error: " + node.InTemplatePath("NONE.LST") + ": no such file or directory; Errors list not found"
                "; ERRORSLIST" + at + "19 names the errors list\n" +
            "Error: " + node.Name("none.seg") + ": no such file or directory; Point Segment is missing"
                "; PNTSEG" + at + "20 names the point segment\n" +
            "Error: " + node.Name("nowhere") + ": no such file or directory; Mail directory is bad or missing"
                "; MAIL" + at + "21 names the netmail folder\n" +
            "Error: " + node.InTemplatePath("GONE.TPL") + ": no such file or directory; Template path is bad"
                "; BADTEMPLATE" + at + "22 names the template of refused requests\n" +
            "Error: " + node.InTemplatePath("FOLDER") + ": is a directory; Template path is bad"
                "; HELPTEMPLATE" + at + "23 names the template of help requests\n" +
            "6 error(s), 0 warning(s)\n");
}

// A setting that is absent has no line to point to, so these findings name the configuration file
// alone. Those without which a scan cannot start are errors; a missing MAIL or template is a
// warning, because a scan has a way to go on.
TEST(CheckTest, StartUpSettingsMissing) {
  CheckNode node;
  // Written directly and not through SetConfig, which would put RequestNode's 17 lines in front
  // and so supply the very settings that must be missing.
  node.Write("ravlen.cfg", "; nothing set\r\n");
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 255);
  const std::string cfg = node.Cfg();
  EXPECT_EQ(Findings(r),
            "Error: " + cfg + ": Number of Phone digits is bad: PHONENUM is not set, or 0\n" +
            "Error: " + cfg + ": Main Address is bad or missing: ADDRESS is not set, or has zone and net 0\n" +
            "Error: " + cfg + ": Errors list not found: ERRORSLIST is not set\n" +
            "Error: " + cfg + ": Point Segment is missing: PNTSEG is not set\n" +
            "Warning: " + cfg + ": MAIL is not set: the current directory is taken as the netmail folder\n" +
            "Warning: " + cfg + ": GOODTEMPLATE is not set: accepted updates get no reply\n" +
            "Warning: " + cfg + ": BADTEMPLATE is not set: refused requests get no reply\n" +
            "Warning: " + cfg + ": DELETETEMPLATE is not set: delete requests get no reply\n" +
            "Warning: " + cfg + ": HELPTEMPLATE is not set: help requests get no reply\n" +
            "4 error(s), 5 warning(s)\n");

  // With no configuration file there is nothing further to examine: the one error is followed at
  // once by the totals, with none of the findings on missing settings seen above.
  RunResult missing = RunProgram(RavlenBinary(), {"check", "-cfg" + (node / "none.cfg")}, node.path());
  EXPECT_EQ(missing.exit_code, 255);
  EXPECT_NE(missing.err.find("Error: " + node.Name("none.cfg") +
                             ": no such file or directory; Ravlen.cfg is missing\n"
                             "1 error(s), 0 warning(s)\n"),
            std::string::npos);
}

// A FLAGS entry that the probing search passes by: the lookup of "V" (what
// V* spells) meets V1? in the middle of the table, whose "?" makes the key
// "V?" there, which sorts after it, and so goes on to the right of V*.
TEST(CheckTest, UnreachableFlagsEntryAndImpliedFlag) {
  CheckNode node;
  // Sorted, the FLAGS table is CM HST V* V1? V22 V32 V32B XA. The search for "V" starts at place 4
  // (V1?), goes right to 6 (V32), then left to 5 (V22) and ends there, never having looked at
  // place 3. The IMPLIES table V* V1? V22 V32 fails alike: it goes from place 2 to 3 and ends,
  // while V* is at 1.
  node.SetConfig(
      "FLAGS HST V1? V*\r\n"
      "IMPLIES V32B = V22 V32 V1? V*\r\n");
  RunResult r = node.Check();
  // Both entries are only warnings: a scan still runs with such a table, but does not find the
  // entry.
  EXPECT_EQ(r.exit_code, 1);
  const std::string cfg = node.Cfg();
  EXPECT_EQ(Findings(r),
            "Warning: " + cfg + Line(18) +
                "FLAGS entry V* is unreachable: the lookup of the flag it spells, \"V\", ends at place 5 of the table, "
                "which holds the entry at place 3, and no entry on the search's path matches it; "
                "requests with that flag are refused (error 9); written before V1? (line 18) it is found\n" +
            "Warning: " + cfg + Line(19) +
                "implied flag V* of the IMPLIES rule for V32B is unreachable: the lookup of the flag it spells, "
                "\"V\", ends at "
                "place 3 of the table, which holds the entry at place 1, and no entry on the search's "
                "path matches it; the rule never sees that flag; written before V1? (line 19) it is found\n" +
            "0 error(s), 2 warning(s)\n");
}

TEST(CheckTest, SegmentLinesTodaysRulesRefuse) {
  CheckNode node;
  const std::string seg = node.Name("pnt.seg");
  // Points 9 and 10 get passwords so that their lines show only the fault they are there for.
  // UPDATEEND NO is needed for the findings on order.
  node.SetConfig("SPEED 14400\r\nUPDATEEND NO\r\nPASSWORD .9 nine\r\nPASSWORD .10 ten\r\n");
  node.Write("pnt.seg",
             kSegBoss +                                                          // 1
             "Point,3,Three,Moscow,Ann,7-095-333-3333,2400,XA\r\n" +             // 2: speed
             kP5 + "\r\n" +                                                      // 3
             "Point,7,Seven,Moscow,Bob,-Unpublished-,9600,CM,HST\r\n" +          // 4: flag
             "Point,9,Nine,Moscow,Ned,7-095-999-999,9600,CM\r\n" +               // 5: phone
             "Point,5,Again,Moscow,Joe,7-095-555-5555,9600,V32B,V32\r\n" +       // 6: double, implied
             "Point,4,Four,Moscow,Ivy,-Unpublished-,9600,XA\r\n" +               // 7: order, no password
             "Point,08,Eight,Moscow,Oz,-Unpublished-,9600,XA\r\n" +              // 8: number form
             "Point,x,None\r\n" +                                               // 9
             "Point,10,Ten,Moscow,Al,-Unpublished-,9600,XA,,CM\r\n");           // 10: empty flag
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Findings(r),
            "Warning: " + seg + Line(2) +
                "a request with this line would be refused today with error 8 \"Bad speed\": the speed "
                "is not in SPEED (\"2400\")\n" +
            "Warning: " + seg + Line(4) +
                "a request with this line would be refused today with error 9 \"Bad flag\": a flag is "
                "not in FLAGS, or comes with a flag that IMPLIES says it implies (\"HST\")\n" +
            "Warning: " + seg + Line(5) +
                "a request with this line would be refused today with error 7 \"Bad phone\": the phone "
                "is not of the form PHONE and PHONENUM ask for (PHONE \"7-095\", PHONENUM 11)\n" +
            "Warning: " + seg + Line(6) + "a second line for point 5 (the first is line 3): a request "
                "changes only one of them\n" +
            "Warning: " + seg + Line(6) + "point 5 stands after point 9: with UPDATEEND off new points "
                "go before the first point line of a greater number, so the lines should be in number order\n" +
            "Warning: " + seg + Line(6) +
                "a request with this line would be refused today with error 9 \"Bad flag\": a flag is "
                "not in FLAGS, or comes with a flag that IMPLIES says it implies (\"V32\")\n" +
            "Warning: " + seg + Line(7) + "point 4 stands after point 5: with UPDATEEND off new points "
                "go before the first point line of a greater number, so the lines should be in number order\n" +
            "Warning: " + seg + Line(8) + "the point number is written \"08\": requests from point 8 "
                "never find this line, and add one of their own\n" +
            "Warning: " + seg + Line(9) + "the point number \"x\" is not one: no request finds this line\n" +
            "Warning: " + seg + Line(10) +
                "a request with this line would be refused today with error 9 \"Bad flag\": a flag is "
                "not in FLAGS, or comes with a flag that IMPLIES says it implies (an empty flag)\n" +
            "Warning: " + seg + Line(7) + "point 4 has no password: its requests are refused (error 2)\n" +
            "Warning: " + seg + Line(8) + "point 8 has no password: its requests are refused (error 2)\n" +
            "0 error(s), 12 warning(s)\n");

  // With UPDATEEND on, the order does not matter.
  node.SetConfig("UPDATEEND YES\r\n");
  // The points stand as 7, 3, 5, which would bring a warning for point 3 with UPDATEEND off.
  // SetConfig has also dropped the passwords of points 9 and 10, so no point is left without a
  // line.
  node.Write("pnt.seg", kSegBoss + kSegP7 + kSegP3 + kP5 + "\r\n");
  r = node.Check();
  EXPECT_EQ(Findings(r), "0 error(s), 0 warning(s)\n");
}

TEST(CheckTest, PasswordsAndTemplatesThatMissTheirPoint) {
  CheckNode node;
  node.Write("passwd.lst", "; list\r\n2:5020/1042.9 nine\r\n");
  // Neither 8 nor 9 has a line in the clean segment, which holds 3, 5 and 7. One password comes
  // from the configuration and one from the list, to show that each is reported at the file and
  // line it was read from.
  node.SetConfig("PASSWORD_LIST " + (node / "passwd.lst") + "\r\nPASSWORD .8 eight\r\n");
  // Each template lacks just the one word that it needs: this one shows the line but not the
  // reason, the next one greets the point but does not show the line.
  node.Write("bad.tpl", "Sorry @POINT, your line @STRING was not taken\r\n");
  node.Write("good.tpl", "Taken, @POINT\r\n");
  // Two texts for ten request errors, so numbers 3 to 10 have none.
  node.Write("errors.lst", "Wrong node\r\nNo password\r\n");
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 1);
  const std::string cfg = node.Cfg();
  EXPECT_EQ(Findings(r),
            "Warning: " + node.InTemplatePath("ERRORS.LST") +
                ": holds 2 line(s): the request errors 3 to 10 show an empty text\n" +
            "Warning: " + node.InTemplatePath("GOOD.TPL") +
                ": the template of accepted updates uses no \"@STRING\": the point does not see the "
                "line that was stored\n" +
            "Warning: " + node.InTemplatePath("BAD.TPL") +
                ": the template of refused requests uses no \"@ERROR\": the point is not told why its "
                "request was refused\n" +
            "Warning: " + cfg + Line(19) + "a password for point 8, which has no line in the point segment\n" +
            "Warning: " + node.Name("passwd.lst") + Line(2) +
                "a password for point 9, which has no line in the point segment\n" +
            "0 error(s), 5 warning(s)\n");
}

// Each mistake of a sysop that a scan passes over in silence, beside the same
// node without it: the finding, or none.
TEST(CheckTest, MistakesAScanDoesNotTell) {
  struct Case {
    const char* what;
    std::string extra;     // configuration lines from line 18 on
    std::string list;      // the password list, when there is one
    std::string good_tpl;  // the good template, when not the node's
    std::string shown;     // the findings; empty for none
  };
  // One node serves all cases. The loop below therefore writes every file a case can change anew
  // each time, or one case would leak into the next.
  CheckNode node;
  const std::string cfg = node.Cfg();
  const std::string list = node.Name("passwd.lst");
  const std::string tpl = node.InTemplatePath("GOOD.TPL");
  const std::string uses_list = "PASSWORD_LIST " + (node / "passwd.lst") + "\r\n";
  // For U,ENC the search compares ENC itself with the sorted table. With CM U UENC V22 V32 V32B XA
  // it looks at place 4, then 2, then 1, and ends at 2 without meeting UENC at 3. Without XA there
  // are six entries, the first look is at place 3, and UENC is found. With LO there are eight,
  // UENC is at 4, and that is the first look.
  const Case cases[] = {
      {"a point twice in the list", uses_list, "2:5020/1042.8 eight\r\n; again\r\n.8 other\r\n", "",
       "Warning: " + list + Line(3) + "a second password for point 8 (the first is line 1): the first "
       "counts, as a password list never replaces a password\n"},
      {"the list over a PASSWORD line", uses_list, "2:5020/1042.8 eight\r\n.3 three\r\n", "",
       "Warning: " + list + Line(2) + "a second password for point 3 (the first is " + cfg + ":11): the "
       "first counts, as a password list never replaces a password\n"},
      {"every point once, and a line of another node", uses_list,
       "2:5020/1042.8 eight\r\n2:5020/1043.3 three\r\nPoint3 three\r\n", "",
       "Warning: " + list + Line(2) + "2:5020/1043.3 is not a point of this node (ADDRESS 2:5020/1042 when "
       "the list was read): its password is skipped\n"
       "Warning: " + list + Line(3) + "\"POINT3\" is no address: the line is skipped\n"},
      {"a PASSWORD line over the list", uses_list + "PASSWORD .8 new\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(19) + "a second password for point 8 (the first is " + list + ":1): this one "
       "counts, as a PASSWORD line replaces the password before it\n"},
      {"a user flag the search misses", "FLAGS U UENC\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(18) + "FLAGS entry UENC is unreachable for the user flag ENC: its lookup "
       "after the flag U ends at place 2 of the table, which holds the entry at place 3, and no entry on "
       "the search's path matches it; requests with U,ENC are refused (error 9); no order of the words "
       "makes it reachable, as every order stores the same table; without the word XA it is found\n"},
      {"a user flag the search finds", "FLAGS LO U UENC\r\n", ".8 eight\r\n", "", ""},
      // With patterns the order counts: every order of few words is tried.
      {"a user flag no order finds", "FLAGS V3? U UENC\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(18) + "FLAGS entry UENC is unreachable for the user flag ENC: its lookup "
       "after the flag U ends at place 2 of the table, which holds the entry at place 3, and no entry on "
       "the search's path matches it; requests with U,ENC are refused (error 9); no order of the words "
       "makes it reachable (every order was tried); without the word CM it is found\n"},
      {"a user flag another order finds", "FLAGS V32* U UENC\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(18) + "FLAGS entry UENC is unreachable for the user flag ENC: its lookup "
       "after the flag U ends at place 2 of the table, which holds the entry at place 3, and no entry on "
       "the search's path matches it; requests with U,ENC are refused (error 9); with the words in this "
       "order it is found: CM XA V22 V32* V32B V32 U UENC\n"},
      {"a user flag without U", "FLAGS UENC\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(18) + "FLAGS entry UENC is unreachable for the user flag ENC: the flag U is "
       "not found in FLAGS, so a line with U,ENC is refused (error 9); no order of the words makes it "
       "reachable, as every order stores the same table\n"},
      {"a user flag that U would make found", "FLAGS AA UENC\r\n", ".8 eight\r\n", "",
       "Warning: " + cfg + Line(18) + "FLAGS entry UENC is unreachable for the user flag ENC: the flag U is "
       "not found in FLAGS, so a line with U,ENC is refused (error 9); add the word U before it and it is "
       "found\n"},
      {"another node's address", "", ".8 eight\r\n",
       "@STRING\r\nThe sysop of 2:999/100, and of 2:5020/1042 and its point 2:5020/1042.5 (1:2/3.4@fidonet)\r\n",
       "Warning: " + tpl + Line(2) + "names the address 2:999/100, which is not this node's (2:5020/1042)\n" +
       "Warning: " + tpl + Line(2) + "names the address 1:2/3.4, which is not this node's (2:5020/1042)\n"},
      {"the node's own address", "", ".8 eight\r\n", "@STRING from 2:5020/1042 at 12:30, 5/6 done\r\n", ""},
      {"a tab before a keyword", "\tPhoneNum 11\r\n", ".8 eight\r\n", "",
       "Error: " + cfg + Line(18) + ".Cfg syntax error: a tab before the keyword is not allowed (PhoneNum)\n"},
  };
  for (const Case& c : cases) {
    // Gives point 8 a line. Every case's password list holds a password for point 8, so neither of
    // them causes a finding of its own.
    node.Write("pnt.seg", kCleanSegment + "Point,8,Eight,Moscow,Oz,-Unpublished-,9600,XA\r\n");
    node.Write("passwd.lst", c.list);
    node.Write("good.tpl", c.good_tpl.empty() ? "Taken: @STRING\r\n" : c.good_tpl);
    // The list's line goes behind the extra lines, never before them, to keep the expected line
    // numbers right.
    node.SetConfig(c.extra + (c.extra.find("PASSWORD_LIST") == std::string::npos ? uses_list : ""));
    RunResult r = node.Check();
    // No case expects more than one error, so finding the word once is enough. Warnings can be
    // several and are counted below.
    int errors = c.shown.find("Error: ") == std::string::npos ? 0 : 1;
    int warnings = 0;
    // The totals line is worked out from the expected text itself, so a new case needs no number.
    // It relies on every warning starting with "Warning: " and on no message holding that text a
    // second time.
    for (std::size_t at = c.shown.find("Warning: "); at != std::string::npos; at = c.shown.find("Warning: ", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(Findings(r), c.shown + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
                               " warning(s)\n")
        << c.what;
    // An error outweighs any warnings: 255 if there is one, else 1 for warnings, else 0.
    EXPECT_EQ(r.exit_code, errors > 0 ? 255 : warnings > 0 ? 1 : 0) << c.what;
  }
}

// Settings left from another node or another base: the segment's Boss
// line, and a MAILTYPE of a message base whose MAIL names a folder.
TEST(CheckTest, WhatNamesAnotherNodeOrBase) {
  CheckNode node;
  const std::string seg = node.Name("pnt.seg");
  // The Boss line and the extra configuration lines are varied separately; an empty text in the
  // last field means that Check must find nothing.
  struct Case {
    std::string what, boss, extra, shown;
  };
  // The keyword is recognised in small letters too. The address must be the node's own without a
  // point: 2:5020/1042.1 is reported although zone, net and node agree.
  const Case cases[] = {
      {"another node's Boss line", "Boss,2:5020/777\r\n", "",
       "Warning: " + seg + Line(1) + "the Boss line names 2:5020/777, not this node (ADDRESS 2:5020/1042): a "
       "point list built from the segment gives its points to another node\n"},
      {"a Boss line in small letters, of a point", "boss,2:5020/1042.1\r\n", "",
       "Warning: " + seg + Line(1) + "the Boss line names 2:5020/1042.1, not this node (ADDRESS 2:5020/1042): a "
       "point list built from the segment gives its points to another node\n"},
      {"a Boss line without an address", "Boss,,Node\r\n", "",
       "Warning: " + seg + Line(1) + "the Boss line names no address (\"\"), while ADDRESS is 2:5020/1042\n"},
      {"the node's own Boss line", kSegBoss, "", ""},
  };
  for (const Case& c : cases) {
    node.Write("pnt.seg", c.boss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7);
    node.SetConfig(c.extra);
    RunResult r = node.Check();
    int warnings = c.shown.empty() ? 0 : 1;
    EXPECT_EQ(Findings(r), c.shown + "0 error(s), " + std::to_string(warnings) + " warning(s)\n") << c.what;
  }

  // A password list read before ADDRESS takes no full address.
  node.Write("pnt.seg", kCleanSegment);
  node.Write("passwd.lst", "2:5020/1042.8 eight\r\n");
  // Takes the configuration back to RequestNode's own lines, without a PASSWORD_LIST. The next
  // line reads that file and puts the list in front of it.
  node.SetConfig();
  node.Write("ravlen.cfg", "PASSWORD_LIST " + (node / "passwd.lst") + "\r\n" + node.Read("ravlen.cfg"));
  EXPECT_NE(Findings(node.Check()).find("Warning: " + node.Name("passwd.lst") + Line(1) + "2:5020/1042.8 is "
                                        "skipped, as ADDRESS is not set when the list is read: put ADDRESS "
                                        "before PASSWORD_LIST\n"),
            std::string::npos);

  // The folder is no base: the scan stops, and Check says how MAIL names one.
  node.Write("pnt.seg", kCleanSegment);
  node.SetConfig("MAILTYPE JAM\r\n");
  RunResult r = node.Check();
  EXPECT_EQ(r.exit_code, 255);
  // The warning explains an error that stops the run, hence the 255 above. Only the warning is
  // searched for, and the wording of the error is left open.
  EXPECT_NE(Findings(r).find("Warning: " + node.Cfg() + Line(2) + "MAIL names the folder " + (node / "netmail") +
                             ", while MAILTYPE takes a message base: MAIL names the base without its extension\n"),
            std::string::npos)
      << r.err;
}

// Passwords that every user may read are told, with the command that mends
// it; the check (and a scan) goes on.
TEST(CheckTest, PasswordsOtherUsersCanRead) {
  CheckNode node;
  const std::string cfg = node.Cfg();
  const std::string list = node.Name("passwd.lst");
  node.Write("passwd.lst", ".8 eight\r\n");
  // Point 8 has its password in the list, so it needs a line here, or a finding that has nothing
  // to do with permissions would appear.
  node.Write("pnt.seg", kCleanSegment + "Point,8,Eight,Moscow,Oz,-Unpublished-,9600,XA\r\n");
  node.SetConfig("PASSWORD_LIST " + list + "\r\n");
  // Others must be able to pass the node folder, or the files' own permission bits would not
  // matter; the end of the test takes this away again.
  std::filesystem::permissions(node.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  struct Case {
    std::filesystem::perms cfg, list;
    std::string shown;
  };
  using P = std::filesystem::perms;
  // The two sets differ only in the read bit for others. The group may read in both, which shows
  // that group access alone is not reported.
  const P readable = P::owner_read | P::owner_write | P::group_read | P::others_read;
  const P closed = P::owner_read | P::owner_write | P::group_read;
  const Case cases[] = {
      {readable, readable,
       "Warning: " + cfg + ": holds passwords and can be read by other users: chmod o-r " + cfg + "\n" +
       "Warning: " + list + ": holds passwords and can be read by other users: chmod o-r " + list + "\n"},
      {closed, readable,
       "Warning: " + list + ": holds passwords and can be read by other users: chmod o-r " + list + "\n"},
      {closed, closed, ""},
  };
  // Both files are set in each round, as the permissions of the round before would otherwise
  // remain.
  for (const Case& c : cases) {
    std::filesystem::permissions(cfg, c.cfg);
    std::filesystem::permissions(list, c.list);
    RunResult r = node.Check();
    // Follows from the table: a readable configuration comes only together with a readable list,
    // which makes two warnings; otherwise it is the list alone or nothing.
    int warnings = c.shown.empty() ? 0 : c.cfg == readable ? 2 : 1;
    EXPECT_EQ(Findings(r), c.shown + "0 error(s), " + std::to_string(warnings) + " warning(s)\n");
  }
  // Behind a folder that others cannot pass, nobody else reads them.
  std::filesystem::permissions(cfg, readable);
  // The configuration is readable again at this point, as in the first case. Only the closed
  // folder can now be the reason that no warning comes.
  std::filesystem::permissions(node.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::remove);
  EXPECT_EQ(Findings(node.Check()), "0 error(s), 0 warning(s)\n");
}

// "-Cfg /etc/ftn/ravlen.cfg": the path is a word of its own, and no file
// is named. Check and the scan both say to glue it on; glued, it is read.
TEST(CheckTest, PathWrittenApartFromCfg) {
  CheckNode node;
  // The text that Check and the scan share. It ends with the argument as it should be typed, so it
  // must contain the path that was given apart.
  const std::string hint = "-Cfg is followed by a blank: write the path right after it, as -Cfg" +
                           (node / "ravlen.cfg") + "\n";
  RunResult check = RunProgram(RavlenBinary(), {"check", "-cfg", node / "ravlen.cfg"}, node.path());
  EXPECT_EQ(check.exit_code, 255);
  // Check marks the hint as a warning and counts it in the totals, next to the error that no file
  // is named.
  EXPECT_NE(check.err.find("Warning: " + hint + "Error: Ravlen.cfg is missing: no file is named\n"
                           "1 error(s), 1 warning(s)\n"),
            std::string::npos)
      << check.err;
  RunResult scan = RunProgram(RavlenBinary(), {"scan", "-Cfg", node / "ravlen.cfg"}, node.path());
  EXPECT_EQ(scan.exit_code, 255);
  // The scan prints the same hint without "Warning:", right after an empty line, and then its
  // usual message for a missing configuration.
  EXPECT_NE(scan.err.find("\n\n" + hint + "Ravlen.cfg is missing\n"), std::string::npos) << scan.err;

  // A -Cfg with its path glued on, or a word that is one of the program's
  // own, gives no hint.
  const std::vector<std::vector<std::string>> quiet_lines = {
      {"check", "-cfg" + (node / "ravlen.cfg")},
      {"check", "-cfg", "-q"},
      {"check", "-cfg", "-cfg" + (node / "ravlen.cfg")},
  };
  // Only the absence of the hint is tested. The exit code is left out because these lines do not
  // all name a configuration file.
  for (const auto& args : quiet_lines) {
    RunResult r = RunProgram(RavlenBinary(), args, node.path());
    // The remainder keeps the index inside the list: with three words the last one is shown, with
    // two words 2 % 2 = 0 shows "check".
    EXPECT_EQ(r.err.find("followed by a blank"), std::string::npos) << args[2 % args.size()];
  }
}

// Check reads; it writes nothing, and no time stamp of the node moves.
TEST(CheckTest, ChangesNoByteAndNoTimeStamp) {
  CheckNode node;
  // With a log, a mark instead of a deletion, and a good request waiting, a scan would change
  // several files here. Check has to leave all of them alone.
  node.SetConfig("LOG " + (node / "ravlen.log") + "\r\nDELETE NO\r\n");
  node.Write("ravlen.log", "old log\r\n");
  node.PutRequest(1, GoodUpdate());
  // Must come after the last write of the setup and before the run, or the test's own writes would
  // count as changes.
  auto before = Snapshot(node.path());
  RunResult r = node.Check();
  // The waiting request is no finding. The code also shows that Check went through without errors,
  // so the comparison below is not passed by a run that stopped early.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Snapshot(node.path()), before);
}

}  // namespace
}  // namespace ravlen::testing
