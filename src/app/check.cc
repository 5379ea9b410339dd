#include "app/check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msgbase/fido_msg_base.h"
#include "msgbase/jam_format.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_msg_base.h"
#include "msgbase/msg_area_opener.h"
#include "node/access_tables.h"
#include "node/configuration.h"
#include "requests/requests.h"
#include "support/fido_address.h"
#include "support/file_names.h"
#include "support/strings.h"

// Sections:
//   findings          what is printed, and the exit code
//   configuration     what its reading tells
//   files             the files a Scan opens
//   flags             FLAGS entries and implied flags that no lookup finds
//   point segment     lines that today's rules refuse, doubles, order
//   passwords         passwords and segment lines without each other

namespace ravlen {

namespace {


std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A console that drops what it is given: the lines a request's validation
// prints are not the check's.
class NullConsole : public platform::Console {
 public:
  void Write(std::string_view) override {}
};

// ---------------------------------------------------------------- findings

class Findings {
 public:
  explicit Findings(Output& out) : out_(out) {}

  void Error(std::string_view file, std::uint32_t line, std::string_view what) {
    ++errors_;
    Print("Error: ", file, line, what);
  }
  void Warning(std::string_view file, std::uint32_t line, std::string_view what) {
    ++warnings_;
    Print("Warning: ", file, line, what);
  }
  // An error about a file that failed: its failure's line (the file on
  // disk, the line it was cut at, the reason), then what it means.
  void FileError(const platform::Status& failure, std::string_view what, std::uint32_t line = 0) {
    ++errors_;
    out_.PrintLine("Error: " + FileProblem(failure, line) + "; " + std::string(what));
  }

  // The last line; the exit code.
  int Finish() {
    out_.PrintLine(std::to_string(errors_) + " error(s), " + std::to_string(warnings_) +
                   " warning(s)");
    if (errors_ > 0) return kCheckErrors;
    return warnings_ > 0 ? kCheckWarnings : kCheckClean;
  }

 private:
  void Print(std::string_view kind, std::string_view file, std::uint32_t line, std::string_view what) {
    std::string text(kind);
    if (!file.empty()) {
      text += platform::PathOnDisk(file);
      if (line > 0) text += ":" + std::to_string(line);
      text += ": ";
    }
    text += what;
    out_.PrintLine(text);
  }

  Output& out_;
  unsigned errors_ = 0;
  unsigned warnings_ = 0;
};

// ---------------------------------------------------------------- configuration

// Where a setting came from: a file (the configuration, or a password list)
// and its line.
struct Place {
  std::string file;
  std::uint32_t line = 0;
};

struct FlagWordNote {
  int rule;  // < 0: FLAGS
  std::string word;
  std::uint32_t line;
  bool stored;
};

class CheckObserver : public ConfigObserver {
 public:
  CheckObserver(Findings& findings, std::string_view config_path)
      : findings_(findings), config_path_(config_path) {}

  void Stop(std::uint32_t line, FatalError error, std::string_view what) override {
    stopped_.insert(error);
    findings_.Error(config_path_, line, std::string(FatalErrorText(error)) + ": " + Quoted(what));
  }
  void FileStop(std::uint32_t line, FatalError error, std::uint32_t file_line,
                const platform::Status& failure) override {
    stopped_.insert(error);
    if (file_line == 0) {
      findings_.FileError(failure, std::string(FatalErrorText(error)) + "; named at " +
                                       platform::PathOnDisk(config_path_) + ":" + std::to_string(line));
    } else {
      findings_.FileError(failure, "can't be read to its end", file_line);
    }
  }
  void Refused(std::uint32_t line, std::string_view what) override {
    // A full table refuses every later line of its keyword: the first says it.
    std::string_view kind = what.substr(0, what.find(" in line "));
    if (!refused_.insert(std::string(kind)).second && kind != what) return;
    findings_.Error(config_path_, line, what);
  }
  void FlagWord(int rule, std::string_view word, std::uint32_t line, bool stored) override {
    words.push_back({rule, std::string(word), line, stored});
  }
  void Password(std::string_view list, std::uint32_t line, std::uint16_t point) override {
    passwords[point] = Place{list.empty() ? config_path_ : std::string(list), line};
    NotePasswordFile(list.empty() ? config_path_ : std::string(list));
  }
  void PasswordSkipped(std::string_view list, std::uint32_t line, std::string_view word,
                       bool other_node, const FidoAddress& main_address) override {
    if (other_node && IsEmptyAddress(main_address)) {
      findings_.Warning(list, line,
                        std::string(word) + " is skipped, as ADDRESS is not set when the list is read: put "
                        "ADDRESS before PASSWORD_LIST");
    } else if (other_node) {
      findings_.Warning(list, line,
                        std::string(word) + " is not a point of this node (ADDRESS " +
                            std::string(FormatAddress(main_address).view()) + " when the list was read): " +
                            "its password is skipped");
    } else {
      findings_.Warning(list, line, Quoted(word) + " is no address: the line is skipped");
    }
  }
  // A second password for a point: the one that counts is named, and the
  // place of the password kept is the one that counts.
  void PasswordAgain(std::string_view list, std::uint32_t line, std::uint16_t point,
                     bool replaced) override {
    Place here{list.empty() ? config_path_ : std::string(list), line};
    NotePasswordFile(here.file);
    Place& before = passwords[point];
    std::string where = before.file == here.file ? "line " + std::to_string(before.line)
                                                 : platform::PathOnDisk(before.file) + ":" + std::to_string(before.line);
    findings_.Warning(here.file, here.line,
                      "a second password for point " + std::to_string(point) + " (the first is " +
                          where + "): " +
                          (replaced ? "this one counts, as a PASSWORD line replaces the password before it"
                                    : "the first counts, as a password list never replaces a password"));
    if (replaced) before = here;
  }
  void Keyword(std::string_view keyword, std::uint32_t line) override {
    keyword_lines_[std::string(keyword)] = line;
  }

  // The last line of the keyword; 0 when it was not given.
  std::uint32_t LineOf(std::string_view keyword) const {
    auto it = keyword_lines_.find(std::string(keyword));
    return it == keyword_lines_.end() ? 0 : it->second;
  }
  bool Stopped(FatalError error) const { return stopped_.count(error) > 0; }

  std::vector<FlagWordNote> words;            // every FLAGS and implied flag word, in order
  std::map<std::uint16_t, Place> passwords;   // where each point's password came from
  std::vector<std::string> password_files;    // the files that gave a password, in order

 private:
  void NotePasswordFile(const std::string& file) {
    if (std::find(password_files.begin(), password_files.end(), file) == password_files.end()) {
      password_files.push_back(file);
    }
  }

  Findings& findings_;
  std::string config_path_;
  std::map<std::string, std::uint32_t> keyword_lines_;
  std::set<FatalError> stopped_;
  std::set<std::string> refused_;
};

// ---------------------------------------------------------------- files

// Where the configuration names a file or folder that is wrong: the
// keyword's (last) line and what its value names, behind a finding's text.
std::string GivenBy(const CheckObserver& notes, std::string_view config_path, std::string_view keyword) {
  std::uint32_t line = notes.LineOf(keyword);
  if (line == 0) return {};
  return "; " + std::string(keyword) + " at " + platform::PathOnDisk(config_path) + ":" + std::to_string(line) +
         " names " + std::string(KeywordNames(keyword));
}

// Reads a text file whole; false (after an error finding) when it cannot be
// opened or read. `missing` is the text of what a Scan says when it cannot
// open the file.
bool ReadTextFile(Findings& findings, std::string_view path, std::string_view missing,
                  std::vector<std::string>* lines, std::string_view given_by = {}) {
  platform::TextReader file;
  if (platform::Status e = file.Open(path); !e.ok()) {
    findings.FileError(e, std::string(missing) + std::string(given_by));
    return false;
  }
  if (platform::Status e = file.ReadAllLines(lines); !e.ok()) {
    findings.FileError(e, "can't be read to its end", static_cast<std::uint32_t>(lines->size() + 1));
    return false;
  }
  return true;
}

struct TemplateSetting {
  std::string_view keyword;
  const String* path;
  std::string_view kind;   // whose reply it is
  std::string_view macro;  // the macro its kind needs, or empty
  std::string_view why;    // what is lost without it
};

// The FidoNet addresses a template's text names (zone:net/node, with a
// point or not): one that is not the node's is most likely left from a
// copied example. A point of the node is the node's.
void CheckTemplateAddresses(Findings& findings, std::string_view path, const std::vector<std::string>& lines,
                            const FidoAddress& main_address) {
  if (IsEmptyAddress(main_address)) return;
  auto digits = [](std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view text = lines[n];
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool starts = text[i] >= '0' && text[i] <= '9' &&
                    (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
      if (!starts) continue;
      std::size_t end = digits(text, i);
      if (end == i || end >= text.size() || text[end] != ':') continue;
      std::size_t net_end = digits(text, end + 1);
      if (net_end == end + 1 || net_end >= text.size() || text[net_end] != '/') continue;
      std::size_t node_end = digits(text, net_end + 1);
      if (node_end == net_end + 1) continue;
      if (node_end + 1 < text.size() && text[node_end] == '.' && digits(text, node_end + 1) > node_end + 1) {
        node_end = digits(text, node_end + 1);
      }
      std::string_view written = text.substr(i, node_end - i);
      i = node_end;
      FidoAddress address;
      if (!ParseAddress(written, FidoAddress(), &address)) continue;
      if (address.Zone == main_address.Zone && address.Net == main_address.Net &&
          address.Node == main_address.Node) {
        continue;
      }
      findings.Warning(path, static_cast<std::uint32_t>(n + 1),
                       "names the address " + std::string(written) + ", which is not this node's (" +
                           std::string(FormatAddress(main_address).view()) + ")");
    }
  }
}

void CheckTemplate(Findings& findings, const CheckObserver& notes, std::string_view config_path,
                   const TemplateSetting& t, const FidoAddress& main_address) {
  if (t.path->empty()) {
    findings.Warning(config_path, notes.LineOf(t.keyword),
                     std::string(t.keyword) + " is not set: " + std::string(t.kind) +
                         " get no reply");
    return;
  }
  std::vector<std::string> lines;
  if (!ReadTextFile(findings, t.path->view(), FatalErrorText(FatalError::kTemplatePath), &lines,
                    GivenBy(notes, config_path, t.keyword))) {
    return;
  }
  CheckTemplateAddresses(findings, t.path->view(), lines, main_address);
  if (t.macro.empty()) return;
  for (const std::string& line : lines) {
    if (UpperCase(line).view().find(t.macro) != std::string_view::npos) return;
  }
  findings.Warning(t.path->view(), 0,
                   "the template of " + std::string(t.kind) + " uses no " + Quoted(t.macro) + ": " +
                       std::string(t.why));
}

// A scan creates files in the folder of the point segment (its new text)
// and in the netmail folder (the replies): an error when it could not.
void CheckWritableFolder(Findings& findings, std::string_view folder, std::string_view what,
                         const std::string& given_by) {
  if (platform::Status e = platform::ProbeCreate(folder); !e.ok()) findings.FileError(e, std::string(what) + given_by);
}

// ---------------------------------------------------------------- flags

// What a FLAGS entry or implied flag spells as a flag: its text up to its
// first "*", a "?" taken as the character it is.
String SpelledFlag(std::string_view entry) { return String(entry.substr(0, entry.find('*'))); }

// The FLAGS table and the IMPLIES rules as the configuration's words build
// them, inserted in the order given with one comparison state, as the
// configuration's reading does.
struct FlagTables {
  explicit FlagTables(std::size_t rules) {
    for (std::size_t i = 0; i < rules; ++i) implies.push_back(std::make_unique<ImpliesRule>(state));
  }
  ComparisonState state;
  FlagPatternCollection flags{state};
  std::vector<std::unique_ptr<ImpliesRule>> implies;
};

std::unique_ptr<FlagTables> Replay(const std::vector<FlagWordNote>& words, std::size_t rules) {
  auto t = std::make_unique<FlagTables>(rules);
  for (const FlagWordNote& w : words) {
    if (w.rule >= static_cast<int>(rules)) continue;
    FlagPatternCollection& table =
        w.rule < 0 ? t->flags : t->implies[static_cast<std::size_t>(w.rule)]->Flags;
    table.Insert(String(w.word));
  }
  return t;
}

// A FLAGS entry written with a leading "U" and more stands for the user
// flag without the "U": a point's line names it after the flag "U".
bool IsUserFlagEntry(std::string_view spelled) { return spelled.size() >= 2 && spelled[0] == 'U'; }

// The lookup of a point string's flag in the FLAGS table, as its
// validation makes it: at the start of the flags, or for a user flag entry
// that flag without its "U", looked up after the flag "U". *index is where
// the (last) lookup ended; *u_found whether "U" itself was found.
bool LookUpFlag(FlagPatternCollection& flags, ComparisonState& state, std::string_view entry,
                int* index, bool* u_found) {
  String key = SpelledFlag(entry);
  state = ComparisonState();
  *u_found = true;
  bool found = false;
  if (IsUserFlagEntry(key.view())) {
    *u_found = flags.Search(String("U"), index);
    found = flags.Search(String(key.view().substr(1)), index) && *u_found;
  } else {
    found = flags.Search(key, index);
  }
  state = ComparisonState();
  return found;
}

bool FlagAccepted(FlagPatternCollection& flags, ComparisonState& state, std::string_view entry) {
  int index = 0;
  bool u_found = false;
  return LookUpFlag(flags, state, entry, &index, &u_found);
}

// Whether a rule's implied flag is found by the test of a flag against the
// rule.
bool ImpliedAccepted(FlagPatternCollection& implied, ComparisonState& state, std::string_view entry) {
  int index = 0;
  state = ComparisonState();
  state.ImpliesCheckActive = true;
  bool found = implied.Search(SpelledFlag(entry), &index);
  state = ComparisonState();
  return found;
}

bool Accepted(FlagTables& t, int rule, std::string_view entry) {
  if (rule < 0) return FlagAccepted(t.flags, t.state, entry);
  return ImpliedAccepted(t.implies[static_cast<std::size_t>(rule)]->Flags, t.state, entry);
}

FlagPatternCollection& TableOf(FlagTables& t, int rule) {
  return rule < 0 ? t.flags : t.implies[static_cast<std::size_t>(rule)]->Flags;
}

std::vector<std::string> Entries(FlagPatternCollection& table) {
  std::vector<std::string> entries;
  for (int i = 0; i < table.Count(); ++i) entries.emplace_back(table.At(i).view());
  return entries;
}

// Whether the order of the words can change the table: unless two of them
// compare equal or out of their spelling's order (patterns, a user flag
// beside its entry), every order stores every word in sorted order, with
// the flag U inserted or not.
bool OrderMatters(const std::vector<FlagWordNote>& words, int rule) {
  auto sign = [](int r) { return (r > 0) - (r < 0); };
  for (bool u_seen : {false, true}) {
    for (const FlagWordNote& x : words) {
      if (x.rule != rule) continue;
      for (const FlagWordNote& y : words) {
        if (y.rule != rule || x.word == y.word) continue;
        ComparisonState one{u_seen, false};
        ComparisonState two{u_seen, false};
        int xy = sign(FlagPatternCompare(x.word, y.word, one));
        int yx = sign(FlagPatternCompare(y.word, x.word, two));
        if (xy == 0 || xy != -yx || xy != sign(CompareStrings(x.word, y.word))) return true;
      }
    }
  }
  return false;
}

// Up to this many words of one table, every order of them is tried.
constexpr std::size_t kEveryOrderUpTo = 8;

// What to change in the words so that the entry is found and no other
// entry is lost: the word moved before another word, or the table's words
// in an order that works; else that no order can, and which words left out
// would let it be found.
std::string FixFor(const std::vector<FlagWordNote>& words, std::size_t rules, int rule,
                   const FlagWordNote& word, const std::vector<std::string>& wanted) {
  auto works = [&](const std::vector<FlagWordNote>& order, const std::set<std::string>& left_out) {
    std::unique_ptr<FlagTables> t = Replay(order, rules);
    if (!Accepted(*t, rule, word.word)) return false;
    for (const std::string& e : wanted) {
      if (left_out.count(e) == 0 && !Accepted(*t, rule, e)) return false;
    }
    return true;
  };
  std::vector<FlagWordNote> without;
  std::size_t at = 0;  // where the word stood
  for (const FlagWordNote& w : words) {
    if (w.rule == rule && w.word == word.word) {
      at = without.size();
    } else {
      without.push_back(w);
    }
  }
  // The places nearest to the word's own are tried first, earlier ones
  // before later ones.
  std::vector<std::size_t> places;
  for (std::size_t i = at; i-- > 0;) places.push_back(i);
  for (std::size_t i = at + 1; i < without.size(); ++i) places.push_back(i);
  for (std::size_t i : places) {
    if (without[i].rule != rule) continue;
    std::vector<FlagWordNote> order(without.begin(), without.begin() + static_cast<long>(i));
    order.push_back(word);
    order.insert(order.end(), without.begin() + static_cast<long>(i), without.end());
    if (works(order, {})) return "written before " + without[i].word + " (line " +
                                 std::to_string(without[i].line) + ") it is found";
  }

  // A user flag entry without the flag U among the words.
  const bool u_missing = rule < 0 && IsUserFlagEntry(SpelledFlag(word.word).view()) &&
                         std::none_of(words.begin(), words.end(),
                                      [&](const FlagWordNote& w) { return w.rule == rule && w.word == "U"; });
  if (u_missing) {
    std::vector<FlagWordNote> order;
    for (const FlagWordNote& w : words) {
      if (&w == &word || (w.rule == word.rule && w.word == word.word && w.line == word.line)) {
        order.push_back(FlagWordNote{rule, "U", word.line, true});
      }
      order.push_back(w);
    }
    if (works(order, {})) return "add the word U before it and it is found";
  }

  // The table's own words, put in the places they hold among all words.
  std::vector<FlagWordNote> own;
  for (const FlagWordNote& w : words) {
    if (w.rule == rule) own.push_back(w);
  }
  auto placed = [&](const std::vector<FlagWordNote>& in_order) {
    std::vector<FlagWordNote> order;
    std::size_t next = 0;
    for (const FlagWordNote& w : words) order.push_back(w.rule == rule ? in_order[next++] : w);
    return order;
  };
  auto listed = [](const std::vector<FlagWordNote>& in_order) {
    std::string list;
    for (const FlagWordNote& w : in_order) list += (list.empty() ? "" : " ") + w.word;
    return list;
  };
  const bool matters = OrderMatters(words, rule);
  std::vector<FlagWordNote> sorted = own;
  std::sort(sorted.begin(), sorted.end(), [](const FlagWordNote& a, const FlagWordNote& b) {
    return CompareStrings(a.word, b.word) < 0;
  });
  if (matters) {
    if (works(placed(sorted), {})) return "with the words in this order it is found: " + listed(sorted);
    if (own.size() <= kEveryOrderUpTo) {
      std::vector<std::size_t> index(own.size());
      for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
      do {
        std::vector<FlagWordNote> in_order;
        for (std::size_t i : index) in_order.push_back(own[i]);
        if (works(placed(in_order), {})) return "with the words in this order it is found: " + listed(in_order);
      } while (std::next_permutation(index.begin(), index.end()));
    }
  }
  std::string what;
  if (!matters) {
    what = "no order of the words makes it reachable, as every order stores the same table";
  } else if (own.size() <= kEveryOrderUpTo) {
    what = "no order of the words makes it reachable (every order was tried)";
  } else {
    what = "no order of the words was found in which it is found (of its " + std::to_string(own.size()) +
           " words, not every order was tried)";
  }

  // Words left out: one, then two, never the entry itself nor the flag U
  // that a user flag needs.
  std::vector<std::string> others;
  for (const FlagWordNote& w : own) {
    if (w.word == word.word || (rule < 0 && w.word == "U")) continue;
    if (std::find(others.begin(), others.end(), w.word) == others.end()) others.push_back(w.word);
  }
  // The words that sort between the flag looked up and the entry stand in
  // the search's way first.
  std::string key(SpelledFlag(word.word).view());
  if (rule < 0 && IsUserFlagEntry(key)) key.erase(0, 1);
  auto between = [&](const std::string& w) {
    const std::string& low = std::min(key, word.word);
    const std::string& high = std::max(key, word.word);
    return CompareStrings(low, w) < 0 && CompareStrings(w, high) < 0;
  };
  std::stable_partition(others.begin(), others.end(), between);
  auto leaving = [&](const std::set<std::string>& out) {
    std::vector<FlagWordNote> order;
    for (const FlagWordNote& w : words) {
      if (w.rule != rule || out.count(w.word) == 0) order.push_back(w);
    }
    return works(order, out);
  };
  for (const std::string& a : others) {
    if (leaving({a})) return what + "; without the word " + a + " it is found";
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    for (std::size_t j = i + 1; j < others.size(); ++j) {
      if (leaving({others[i], others[j]})) {
        return what + "; without the words " + others[i] + " and " + others[j] + " it is found";
      }
    }
  }
  return what;
}

void CheckFlagTable(Findings& findings, std::string_view config_path, const CheckObserver& notes,
                    AccessTables& tables, int rule) {
  FlagPatternCollection& table =
      rule < 0 ? tables.Flags : tables.Implies[static_cast<std::size_t>(rule)]->Flags;
  auto accepted = [&](std::string_view entry) {
    return rule < 0 ? FlagAccepted(table, tables.Comparison, entry)
                    : ImpliedAccepted(table, tables.Comparison, entry);
  };
  std::vector<std::string> entries = Entries(table);
  std::vector<std::string> reachable;
  for (const std::string& e : entries) {
    if (accepted(e)) reachable.push_back(e);
  }
  if (reachable.size() == entries.size()) return;

  // The suggestions are tried on the tables built anew from the words; they
  // count only when that rebuilds the table as it is.
  std::size_t rules = tables.Implies.size();
  std::unique_ptr<FlagTables> rebuilt = Replay(notes.words, rules);
  bool same = Entries(TableOf(*rebuilt, rule)) == entries;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    if (accepted(e)) continue;
    const FlagWordNote* word = nullptr;
    for (const FlagWordNote& w : notes.words) {
      if (w.rule == rule && w.stored && w.word == e) {
        word = &w;
        break;
      }
    }
    int index = 0;
    bool u_found = true;
    ComparisonState saved = tables.Comparison;
    if (rule < 0) {
      LookUpFlag(table, tables.Comparison, e, &index, &u_found);
    } else {
      tables.Comparison = ComparisonState();
      tables.Comparison.ImpliesCheckActive = true;
      table.Search(SpelledFlag(e), &index);
    }
    tables.Comparison = saved;

    String spelled = SpelledFlag(e);
    std::string what = "FLAGS entry " + e;
    if (rule >= 0) {
      what = "implied flag " + e + " of the IMPLIES rule for " +
             std::string(tables.Implies[static_cast<std::size_t>(rule)]->KeyFlag.view());
    }
    bool user = rule < 0 && IsUserFlagEntry(spelled.view());
    std::string user_flag = user ? std::string(spelled.view().substr(1)) : std::string();
    if (user && !u_found) {
      what += " is unreachable for the user flag " + user_flag + ": the flag U is not found in FLAGS, "
              "so a line with U," + user_flag + " is refused (error 9)";
    } else if (user) {
      what += " is unreachable for the user flag " + user_flag + ": its lookup after the flag U ends at place " +
              std::to_string(index + 1) + " of the table, which holds the entry at place " +
              std::to_string(i + 1) + ", and no entry on the search's path matches it; requests with U," +
              user_flag + " are refused (error 9)";
    } else {
      what += " is unreachable: the lookup of the flag it spells, " + Quoted(spelled.view()) +
              ", ends at place " + std::to_string(index + 1) +
              " of the table, which holds the entry at place " + std::to_string(i + 1) +
              ", and no entry on the search's path matches it";
      if (rule < 0) {
        what += "; requests with that flag are refused (error 9)";
      } else {
        what += "; the rule never sees that flag";
      }
    }
    if (same && word != nullptr) what += "; " + FixFor(notes.words, rules, rule, *word, reachable);
    findings.Warning(config_path, word != nullptr ? word->line : 0, what);
  }
}

// ---------------------------------------------------------------- point segment

std::string RefusalReason(std::uint16_t code) {
  switch (code) {
    case kErrTooFewFields:
      return "fewer than six fields follow \"" + std::string(kPointLinePrefix) + "\"";
    case kErrPointNumber:
      return "the point number is not one";
    case kErrPhone:
      return "the phone is not of the form PHONE and PHONENUM ask for";
    case kErrSpeed:
      return "the speed is not in SPEED";
    case kErrFlag:
      return "a flag is not in FLAGS, or comes with a flag that IMPLIES says it implies";
    case kErrByteRange:
      return "it holds a byte outside 32 to 127";
    default:
      return "";
  }
}

// The flag at which a point string that is refused with error 9 fails, in
// quotes: the line is validated again with its flags up to each one in
// turn, so the request's own validation says which. An empty flag between
// two commas only fails with the flag after it. Empty when none is found.
std::string FirstRefusedFlag(RequestContext& ctx) {
  const String whole = ctx.Request.PointString;
  String prefix;
  String field;
  String s = SplitFixedFields(whole, &prefix, &field);
  std::string found;
  bool previous_empty = false;
  for (bool first = true; !s.empty(); first = false) {
    TakeField(s, field);
    if (!first) prefix += ",";
    prefix += field.view();
    ctx.Request.PointString = prefix;
    if (!ValidatePointString(ctx)) {
      found = previous_empty ? "an empty flag" : Quoted(field.view());
      break;
    }
    previous_empty = field.empty();
  }
  ctx.Request.PointString = whole;
  return found;
}

// A Boss line names the node whose points the segment lists: a point list
// built from it gives them to that node.
void CheckBossLine(Findings& findings, std::string_view path, std::uint32_t n, std::string_view text,
                   const FidoAddress& main_address) {
  constexpr std::string_view kBoss = "BOSS,";
  if (text.size() < kBoss.size() || UpperCase(text.substr(0, kBoss.size())).view() != kBoss) return;
  if (IsEmptyAddress(main_address)) return;
  std::string_view rest = text.substr(kBoss.size());
  std::string_view written = rest.substr(0, rest.find_first_of(",; \t"));
  FidoAddress boss;
  if (written.empty() || !ParseAddress(written, FidoAddress(), &boss)) {
    findings.Warning(path, n, "the Boss line names no address (" + Quoted(written) + "), while ADDRESS is " +
                                  std::string(FormatAddress(main_address).view()));
    return;
  }
  if (boss.Zone == main_address.Zone && boss.Net == main_address.Net && boss.Node == main_address.Node &&
      boss.Point == 0) {
    return;
  }
  findings.Warning(path, n, "the Boss line names " + std::string(written) + ", not this node (ADDRESS " +
                                std::string(FormatAddress(main_address).view()) +
                                "): a point list built from the segment gives its points to another node");
}

struct SegmentPoint {
  std::uint32_t line;
  std::uint16_t point;
};

// The point lines of the segment that a request could stand for.
std::vector<SegmentPoint> CheckSegment(Findings& findings, const std::vector<std::string>& lines,
                                       RequestContext& ctx, const Output& texts) {
  std::string_view path = ctx.Config.PointSegmentPath.view();
  std::vector<SegmentPoint> points;
  std::map<std::int32_t, std::uint32_t> first_line;
  std::int32_t previous = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i];
    std::uint32_t n = static_cast<std::uint32_t>(i + 1);
    CheckBossLine(findings, path, n, text, ctx.Config.MainAddress);
    std::string_view number;
    if (!PointLineNumber(text, &number)) continue;
    std::int32_t value = 0;
    if (ParseLong(number, &value) != 0 || value < 0 || value > kHighestPointNumber) {
      findings.Warning(path, n, "the point number " + Quoted(number) +
                                    " is not one: no request finds this line");
      continue;
    }
    if (LongToStr(value).view() != number) {
      findings.Warning(path, n, "the point number is written " + Quoted(number) +
                                    ": requests from point " + std::to_string(value) +
                                    " never find this line, and add one of their own");
    }
    auto [it, fresh] = first_line.emplace(value, n);
    if (!fresh) {
      findings.Warning(path, n, "a second line for point " + std::to_string(value) +
                                    " (the first is line " + std::to_string(it->second) +
                                    "): a request changes only one of them");
    }
    if (!ctx.Config.UpdateAtEnd && value < previous) {
      findings.Warning(path, n, "point " + std::to_string(value) + " stands after point " +
                                    std::to_string(previous) +
                                    ": with UPDATEEND off new points go before the first point "
                                    "line of a greater number, so the lines should be in number order");
    }
    previous = value;
    points.push_back({n, static_cast<std::uint16_t>(value)});

    // The line as a request from its point would carry it.
    ctx.Request = RequestState();
    ctx.Request.SenderAddress.Point = static_cast<std::uint16_t>(value);
    ctx.Request.PointString = PointStringOf(text);
    if (ValidatePointString(ctx)) continue;
    std::uint16_t code = ctx.Request.RequestError;
    std::string what = "a request with this line would be refused today with error " +
                       std::to_string(code);
    ErrorText shown = texts.GetErrorText(code);
    if (!shown.empty()) what += " " + Quoted(shown.view());
    what += ": ";
    what += RefusalReason(code);
    if (code == kErrPhone) {
      what += " (PHONE " + Quoted(ctx.Config.PhonePrefix.view()) + ", PHONENUM " +
              std::to_string(ctx.Config.PhoneDigits) + ")";
    }
    if (code == kErrSpeed) {
      String fixed;
      String field;
      SplitFixedFields(ctx.Request.PointString, &fixed, &field);
      what += " (" + Quoted(field.view()) + ")";
    }
    if (code == kErrFlag) {
      std::string flag = FirstRefusedFlag(ctx);
      if (!flag.empty()) what += " (" + flag + ")";
    }
    findings.Warning(path, n, what);
  }
  return points;
}

// ---------------------------------------------------------------- passwords

void CheckPasswords(Findings& findings, const CheckObserver& notes, std::string_view segment_path,
                    const std::vector<SegmentPoint>& points) {
  std::map<std::uint16_t, std::uint32_t> in_segment;
  for (const SegmentPoint& p : points) in_segment.emplace(p.point, p.line);
  for (const auto& [point, place] : notes.passwords) {
    if (in_segment.count(point) == 0) {
      findings.Warning(place.file, place.line,
                       "a password for point " + std::to_string(point) +
                           ", which has no line in the point segment");
    }
  }
  for (const auto& [point, line] : in_segment) {
    if (notes.passwords.count(point) == 0) {
      findings.Warning(segment_path, line,
                       "point " + std::to_string(point) +
                           " has no password: its requests are refused (error 2)");
    }
  }
}

}  // namespace

int RunCheck(const String& config_path, Output& out, platform::Clock& clock, std::string_view apart_hint) {
  Findings findings(out);
  if (!apart_hint.empty()) findings.Warning({}, 0, apart_hint);
  std::string_view cfg = config_path.view();
  platform::TextReader config_file;
  if (cfg.empty()) {
    findings.Error(cfg, 0, std::string(FatalErrorText(FatalError::kConfigMissing)) + ": no file is named");
    return findings.Finish();
  }
  if (platform::Status e = config_file.Open(cfg); !e.ok()) {
    findings.FileError(e, FatalErrorText(FatalError::kConfigMissing));
    return findings.Finish();
  }
  out.PrintText("Using ");
  out.PrintText(platform::PathOnDisk(cfg));
  out.PrintLine(" config file");

  // Nothing of the reading or of a request's validation reaches the
  // console; the errors list is loaded into this output for its texts.
  NullConsole null_console;
  Output quiet(null_console, clock);
  quiet.SetQuiet(true);
  AccessTables tables;
  Configuration config;
  CheckObserver notes(findings, cfg);
  // With notes, every stop is one of them and the reading goes on: the
  // result says nothing more.
  static_cast<void>(ReadConfiguration(config_file, config, tables, quiet, cfg, &notes));
  config_file.Close();

  // The start-up checks of a Scan, all of them, in its order.
  if (!config.LogPath.empty()) {
    if (platform::Status le = platform::ProbeAppend(config.LogPath.view()); !le.ok()) {
      findings.FileError(le, std::string(FatalErrorText(FatalError::kLogFile)) + GivenBy(notes, cfg, "LOG"));
    }
  }
  if (config.PhoneDigits == 0 && !notes.Stopped(FatalError::kPhoneDigits)) {
    findings.Error(cfg, notes.LineOf("PHONENUM"),
                   std::string(FatalErrorText(FatalError::kPhoneDigits)) +
                       ": PHONENUM is not set, or 0");
  }
  if (IsEmptyAddress(config.MainAddress) && !notes.Stopped(FatalError::kMainAddress)) {
    findings.Error(cfg, notes.LineOf("ADDRESS"),
                   std::string(FatalErrorText(FatalError::kMainAddress)) +
                       ": ADDRESS is not set, or has zone and net 0");
  }
  if (config.ErrorsListPath.empty()) {
    findings.Error(cfg, 0, std::string(FatalErrorText(FatalError::kErrorsList)) +
                               ": ERRORSLIST is not set");
  } else {
    std::vector<std::string> lines;
    std::string_view path = config.ErrorsListPath.view();
    if (ReadTextFile(findings, path, FatalErrorText(FatalError::kErrorsList), &lines,
                     GivenBy(notes, cfg, "ERRORSLIST"))) {
      // Read whole just above; should it fail now, its texts show empty.
      static_cast<void>(quiet.LoadErrorTexts(path));
      if (lines.size() < static_cast<std::size_t>(kErrorTextCount)) {
        findings.Warning(path, 0,
                         "holds " + std::to_string(lines.size()) + " line(s): the request errors " +
                             std::to_string(lines.size() + 1) + " to " +
                             std::to_string(kErrorTextCount) + " show an empty text");
      }
    }
  }

  std::vector<std::string> segment_lines;
  bool segment_read = false;
  if (config.PointSegmentPath.empty()) {
    findings.Error(cfg, 0, std::string(FatalErrorText(FatalError::kPointSegment)) +
                               ": PNTSEG is not set");
  } else {
    segment_read = ReadTextFile(findings, config.PointSegmentPath.view(),
                                FatalErrorText(FatalError::kPointSegment), &segment_lines,
                                GivenBy(notes, cfg, "PNTSEG"));
    if (segment_read) {
      // A segment behind a symbolic link is rewritten in the folder of the
      // file it names.
      CheckWritableFolder(findings, platform::DirectoryPart(platform::LinkTarget(config.PointSegmentPath.view())),
                          "no new file can be made in its folder, so a scan stops at the first "
                          "update",
                          GivenBy(notes, cfg, "PNTSEG"));
    }
  }

  // A message base is named without its extension; a folder is a *.MSG area.
  if (config.MailType != NetmailType::kMsg && !config.NetmailPath.empty() &&
      platform::IsDirectory(config.NetmailPath)) {
    findings.Warning(cfg, notes.LineOf("MAIL"),
                     "MAIL names the folder " + platform::PathOnDisk(config.NetmailPath) +
                         ", while MAILTYPE takes a message base: MAIL names the base without its extension");
  }

  // Passwords that every user of the machine may read, as ssh tells of keys.
  for (const std::string& file : notes.password_files) {
    if (platform::OthersMayRead(file)) {
      findings.Warning(file, 0, "holds passwords and can be read by other users: chmod o-r " +
                                    platform::PathOnDisk(file));
    }
  }

  std::string area_id = NetmailAreaId(config);
  const bool jam = config.MailType == NetmailType::kJam;
  const bool squish = config.MailType == NetmailType::kSquish;
  std::unique_ptr<MsgBase> area;
  bool area_made = CreateMsgArea(area_id, area, clock);
  // The failure as a scan gives it: a folder that cannot be listed is no
  // empty area.
  platform::Status area_opened = area_made ? area->OpenArea() : platform::Status();
  if (!area_made || !area_opened.ok()) {
    if (area != nullptr) DisposeMsgArea(area);
    if (!area_made) {
      findings.Error(cfg, 0, std::string(FatalErrorText(FatalError::kMailDirectory)) + ": no area can be made");
    } else if (config.NetmailPath.empty()) {
      findings.Error(cfg, 0, std::string(FatalErrorText(FatalError::kMailDirectory)) + ": MAIL is not set");
    } else {
      // A JAM or Squish base named without its MAILTYPE is told as such.
      std::string jam_hint;
      if (!jam && FileExists(config.NetmailPath + std::string(jam::kHeaderExt))) {
        jam_hint = "; " + platform::PathOnDisk(config.NetmailPath + std::string(jam::kHeaderExt)) +
                   " is there: for a JAM base, add MAILTYPE JAM";
      } else if (!squish && FileExists(config.NetmailPath + std::string(squish::kDataExt))) {
        jam_hint = "; " + config.NetmailPath + std::string(squish::kDataExt) +
                   " is there: for a Squish base, add MAILTYPE SQUISH";
      }
      findings.FileError(area_opened, std::string(FatalErrorText(FatalError::kMailDirectory)) +
                                          GivenBy(notes, cfg, "MAIL") + jam_hint);
    }
    area = FidoMsgBase::Create(clock);  // the validation below needs an area, never reads it
  } else if (squish) {
    // Replies are appended to the base's two files and requests changed in
    // them: both must be writable.
    for (std::string_view ext : {squish::kDataExt, squish::kIndexExt}) {
      std::string file = config.NetmailPath + std::string(ext);
      if (platform::Status why = platform::ProbeAppend(file); !why.ok()) {
        findings.FileError(why, "the Squish base cannot be written, so a scan stops at the first reply" +
                                    GivenBy(notes, cfg, "MAIL"));
        break;
      }
    }
    // Both frame chains, as the scan's first change walks them.
    if (auto* base = dynamic_cast<SquishMsgBase*>(area.get()); base != nullptr) {
      if (platform::Status why = base->CheckWhole(); !why.ok()) {
        findings.FileError(why, std::string(FatalErrorText(FatalError::kMailDirectory)) + GivenBy(notes, cfg, "MAIL"));
      }
    }
  } else if (jam) {
    // Replies are appended to the base's files and requests changed in
    // them: all three must be writable.
    for (std::string_view ext : {jam::kHeaderExt, jam::kTextExt, jam::kIndexExt}) {
      std::string file = config.NetmailPath + std::string(ext);
      if (platform::Status why = platform::ProbeAppend(file); !why.ok()) {
        findings.FileError(why, "the JAM base cannot be written, so a scan stops at the first reply" +
                                    GivenBy(notes, cfg, "MAIL"));
        break;
      }
    }
  } else {
    if (config.NetmailPath.empty()) {
      findings.Warning(cfg, 0, "MAIL is not set: the current directory is taken as the netmail folder");
    }
    CheckWritableFolder(findings, config.NetmailPath,
                        "no message can be made in the netmail folder, so a scan stops at the "
                        "first reply",
                        GivenBy(notes, cfg, "MAIL"));
  }

  const TemplateSetting templates[] = {
      {"GOODTEMPLATE", &config.GoodTemplate, "accepted updates", "@STRING",
       "the point does not see the line that was stored"},
      {"BADTEMPLATE", &config.BadTemplate, "refused requests", "@ERROR",
       "the point is not told why its request was refused"},
      {"DELETETEMPLATE", &config.DeleteTemplate, "delete requests", "", ""},
      {"HELPTEMPLATE", &config.HelpTemplate, "help requests", "", ""},
  };
  for (const TemplateSetting& t : templates) CheckTemplate(findings, notes, cfg, t, config.MainAddress);

  CheckFlagTable(findings, cfg, notes, tables, -1);
  for (std::size_t r = 0; r < tables.Implies.size(); ++r) {
    CheckFlagTable(findings, cfg, notes, tables, static_cast<int>(r));
  }

  if (segment_read) {
    platform::TextReader unused_segment;
    RequestContext ctx(config, tables, quiet, *area, unused_segment, clock);
    std::vector<SegmentPoint> points = CheckSegment(findings, segment_lines, ctx, quiet);
    CheckPasswords(findings, notes, config.PointSegmentPath.view(), points);
  }
  // Check only read the area: its close cannot change a finding.
  if (area != nullptr) static_cast<void>(CloseMsgArea(area));
  return findings.Finish();
}

}  // namespace ravlen
