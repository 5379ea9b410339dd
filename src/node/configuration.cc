#include "node/configuration.h"

#include <memory>
#include <string>

#include "support/strings.h"

namespace ravlen {

namespace {

// Only the first 255 bytes of a line count, but for the keywords whose value
// is taken whole (a path of any length the system takes).
constexpr std::size_t kLineField = 255;

// The rest of the line being read.
class LineCursor {
 public:
  explicit LineCursor(std::string_view line) : line_(line) {
    rest_ = std::string_view(line_).substr(0, kLineField);
  }
  LineCursor(const LineCursor&) = delete;
  LineCursor& operator=(const LineCursor&) = delete;

  bool empty() const { return rest_.empty(); }

  // Lets the rest run to the line's end, past its first 255 bytes; not
  // when the word just taken was cut there (its rest is no value), nor
  // when a comment ended the line (the value is empty).
  void TakeWholeLine() {
    if (commented_) return;
    std::size_t at = static_cast<std::size_t>(rest_.data() - line_.data()) + rest_.size();
    if (rest_.empty() && at == kLineField && at < line_.size() && line_[at] != ' ') return;
    rest_ = std::string_view(line_).substr(at - rest_.size());
  }

  // Drops the blanks in front (a tab is no blank), then a comment.
  void SkipBlanks() {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] == ' ') ++n;
    rest_.remove_prefix(n);
    DropComment();
  }

  // The characters up to the first blank, ";" or the line's end, upper-cased;
  // a ";" right behind them drops the rest of the line.
  String TakeWord() { return String(TakeWholeWord()); }

  // The same, as long as it is.
  std::string TakeWholeWord() {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] != ' ' && rest_[n] != ';') ++n;
    std::string word(rest_.substr(0, n));
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    rest_.remove_prefix(n);
    DropComment();
    return word;
  }

  // The characters TakeWord would take, as they are written.
  std::string_view PeekWord() const { return rest_.substr(0, rest_.find_first_of(" ;")); }

  // SkipBlanks, then TakeWord: the next word of the line, possibly empty.
  String NextWord() {
    SkipBlanks();
    return TakeWord();
  }

 private:
  void DropComment() {
    if (!rest_.empty() && rest_[0] == ';') {
      rest_ = {};
      commented_ = true;
    }
  }

  std::string line_;
  std::string_view rest_;
  bool commented_ = false;  // a ";" dropped the rest of the line
};

// What AddWords fills, for the observer: the FLAGS table, the SPEED table,
// or (0 and up) the implied flags of the IMPLIES rule of that index.
constexpr int kFlagsTable = -1;
constexpr int kSpeedTable = -2;

// An integer value: an optional sign, then decimal digits or "$" and
// hexadecimal digits, within 32 bits. The setting keeps the low 16 bits.
bool ReadInteger(std::string_view word, std::uint16_t* value) {
  std::int32_t v = 0;
  if (word.empty() || ParseLong(word, &v) != 0) return false;
  *value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
  return true;
}

class ConfigReader;

// One keyword: its word as held (upper case), what its line does, and what
// Check says its value names when that is a file or folder (empty for a
// setting). A handler is called with the rest of the line after the
// keyword and returns false when the run stopped.
struct KeywordRule {
  std::string_view keyword;
  bool (ConfigReader::*handle)(LineCursor& line);
  std::string_view names;
  bool whole_value = false;  // the value is taken whole, past the line's 255 bytes
};

class ConfigReader {
 public:
  ConfigReader(Configuration& config, AccessTables& tables, Output& out, ConfigObserver* observer)
      : config_(config), tables_(tables), out_(out), observer_(observer) {}

  bool Read(platform::TextReader& file, std::string_view path);

  // The keywords, in the order in which they are held.
  static const KeywordRule kRules[];
  static const KeywordRule* FindRule(std::string_view word);

 private:
  bool HandleLine(std::string_view text);
  bool SyntaxError(std::string_view text, std::string_view written);

  bool Address(LineCursor& line);
  bool Mail(LineCursor& line) {
    line.SkipBlanks();
    config_.NetmailPath = line.TakeWholeWord();
    return true;
  }
  // MSG (the default), JAM or SQUISH: what MAIL names.
  bool MailType(LineCursor& line) {
    String value = line.NextWord();
    if (value == "MSG") {
      config_.MailType = NetmailType::kMsg;
    } else if (value == "JAM") {
      config_.MailType = NetmailType::kJam;
    } else if (value == "SQUISH") {
      config_.MailType = NetmailType::kSquish;
    } else {
      if (observer_ == nullptr) out_.PrintLine("MAILTYPE is MSG, JAM or SQUISH, not " + std::string(value.view()));
      return Fatal(FatalError::kMailDirectory, value.view());
    }
    return true;
  }
  bool PntSeg(LineCursor& line) { return Set(config_.PointSegmentPath, line.NextWord()); }
  bool GoodTemplate(LineCursor& line) { return Set(config_.GoodTemplate, WithTemplatePath(line.NextWord())); }
  bool BadTemplate(LineCursor& line) { return Set(config_.BadTemplate, WithTemplatePath(line.NextWord())); }
  bool DeleteTemplate(LineCursor& line) { return Set(config_.DeleteTemplate, WithTemplatePath(line.NextWord())); }
  bool HelpTemplate(LineCursor& line) { return Set(config_.HelpTemplate, WithTemplatePath(line.NextWord())); }
  bool ErrorsList(LineCursor& line) { return Set(config_.ErrorsListPath, WithTemplatePath(line.NextWord())); }
  bool Password(LineCursor& line);
  bool Flags(LineCursor& line) { return AddWords(tables_.Flags, line, line.NextWord(), "FLAGS", kFlagsTable); }
  bool Speed(LineCursor& line) { return AddWords(tables_.Speeds, line, line.NextWord(), "SPEED", kSpeedTable); }
  bool Phone(LineCursor& line) { return Set(config_.PhonePrefix, line.NextWord()); }
  bool PhoneNum(LineCursor& line);
  bool Log(LineCursor& line) { return Set(config_.LogPath, line.NextWord()); }
  bool KillSent(LineCursor& line) {
    if (line.NextWord() == "NO") config_.KillSent = false;
    return true;
  }
  bool UpdateEnd(LineCursor& line) {
    if (line.NextWord() == "YES") config_.UpdateAtEnd = true;
    return true;
  }
  bool Delete(LineCursor& line) {
    if (line.NextWord() == "NO") config_.DeleteRequests = false;
    return true;
  }
  bool Implies(LineCursor& line);
  bool PasswordList(LineCursor& line) { return ReadPasswordList(line.NextWord()); }
  bool TemplatePath(LineCursor& line) {
    SetTemplatePath(line.NextWord());
    return true;
  }

  static bool Set(String& setting, const String& value) {
    setting = value;
    return true;
  }
  bool ReadPasswordList(const String& name);
  bool TakePassword(std::string_view list, std::uint32_t line, const PasswordEntry& entry, bool replaces);
  bool AddWords(SortedCollection<String>& table, LineCursor& line, String word,
                std::string_view keyword, int which);
  bool StopFull(std::string_view keyword);
  bool Fatal(FatalError error, std::string_view what);
  bool FatalAbout(FatalError error, std::uint32_t line, const platform::Status& failure);
  void SetTemplatePath(const String& value);
  String WithTemplatePath(const String& value) const {
    String path(config_.TemplatePath);
    path += value.view();
    return path;
  }

  Configuration& config_;
  AccessTables& tables_;
  Output& out_;
  ConfigObserver* observer_;
  std::uint32_t line_count_ = 0;
};

const KeywordRule ConfigReader::kRules[] = {
    {"ADDRESS", &ConfigReader::Address, ""},
    {"MAIL", &ConfigReader::Mail, "the netmail folder", true},
    {"PNTSEG", &ConfigReader::PntSeg, "the point segment"},
    {"GOODTEMPLATE", &ConfigReader::GoodTemplate, "the template of accepted updates"},
    {"BADTEMPLATE", &ConfigReader::BadTemplate, "the template of refused requests"},
    {"PASSWORD", &ConfigReader::Password, ""},
    {"FLAGS", &ConfigReader::Flags, ""},
    {"SPEED", &ConfigReader::Speed, ""},
    {"PHONE", &ConfigReader::Phone, ""},
    {"PHONENUM", &ConfigReader::PhoneNum, ""},
    {"LOG", &ConfigReader::Log, "the log"},
    {"KILLSENT", &ConfigReader::KillSent, ""},
    {"UPDATEEND", &ConfigReader::UpdateEnd, ""},
    {"IMPLIES", &ConfigReader::Implies, ""},
    {"DELETETEMPLATE", &ConfigReader::DeleteTemplate, "the template of delete requests"},
    {"HELPTEMPLATE", &ConfigReader::HelpTemplate, "the template of help requests"},
    {"PASSWORD_LIST", &ConfigReader::PasswordList, "a password list"},
    {"DELETE", &ConfigReader::Delete, ""},
    {"TEMPLATE_PATH", &ConfigReader::TemplatePath, ""},
    {"ERRORSLIST", &ConfigReader::ErrorsList, "the errors list"},
    {"MAILTYPE", &ConfigReader::MailType, ""},
};

const KeywordRule* ConfigReader::FindRule(std::string_view word) {
  for (const KeywordRule& rule : kRules) {
    if (word == rule.keyword) return &rule;
  }
  return nullptr;
}

// The fatal error, or with an observer the note of it; false when the run
// stopped.
bool ConfigReader::Fatal(FatalError error, std::string_view what) {
  if (observer_ != nullptr) {
    observer_->Stop(line_count_, error, what);
    return true;
  }
  out_.RaiseFatal(error);
  return false;
}

// The same for a file that cannot be opened (line 0) or read to its end (cut
// at that line of its own).
bool ConfigReader::FatalAbout(FatalError error, std::uint32_t line, const platform::Status& failure) {
  if (observer_ != nullptr) {
    observer_->FileStop(line_count_, error, line, failure);
    return true;
  }
  out_.RaiseFatalAbout(error, failure);
  return false;
}

bool ConfigReader::Read(platform::TextReader& file, std::string_view /*path*/) {
  config_ = Configuration();
  line_count_ = 0;
  std::string text;
  while (file.ReadLine(&text)) {
    if (!file.read_error().ok()) break;  // the line was cut
    ++line_count_;
    if (!HandleLine(text)) return false;
  }
  if (!file.read_error().ok()) {
    return FatalAbout(FatalError::kConfigMissing, line_count_ + 1, file.read_error());
  }
  return true;
}

bool ConfigReader::HandleLine(std::string_view text) {
  LineCursor line(text);
  line.SkipBlanks();
  if (line.empty()) return true;

  std::string written(line.PeekWord());
  const KeywordRule* rule = FindRule(line.TakeWord().view());
  if (rule == nullptr) return SyntaxError(text, written);
  if (observer_ != nullptr) observer_->Keyword(rule->keyword, line_count_);
  if (rule->whole_value) line.TakeWholeLine();
  return (this->*rule->handle)(line);
}

// A first word that is no keyword. A tab is no blank, so a tab in front of
// a keyword makes it part of the word: that is said as such.
bool ConfigReader::SyntaxError(std::string_view text, std::string_view written) {
  std::string what;
  if (!written.empty() && written[0] == '\t') {
    std::string_view rest = text.substr(0, kLineField);
    std::size_t at = rest.find_first_not_of(" \t");
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at);
    std::string_view word = rest.substr(0, rest.find_first_of(" ;"));
    if (FindRule(UpperCase(word).view()) != nullptr) {
      what = "a tab before the keyword is not allowed (" + std::string(word) + ")";
    }
  }
  if (observer_ != nullptr) {
    observer_->Refused(line_count_, ".Cfg syntax error: " +
                                        (what.empty() ? std::string(written) + " is no keyword" : what));
    return true;
  }
  if (what.empty()) {
    out_.PrintLine("Unknown keyword \"" + std::string(written) + "\"");
  } else {
    what[0] = 'A';
    out_.PrintLine(what);
  }
  out_.PrintText(".Cfg syntax error in line ");
  if (line_count_ <= 0xFFFF) {
    out_.PrintNumber(static_cast<std::uint16_t>(line_count_));
  } else {
    out_.PrintText(LongToStr(static_cast<std::int32_t>(line_count_)).view());
  }
  out_.PrintLine("");
  out_.StopRun();
  return false;
}

bool ConfigReader::Address(LineCursor& line) {
  String value = line.NextWord();
  FidoAddress address;
  if (!ParseAddress(value.view(), FidoAddress(), &address)) {
    return Fatal(FatalError::kMainAddress, value.view());
  }
  config_.MainAddress = address;
  return true;
}

bool ConfigReader::PhoneNum(LineCursor& line) {
  String value = line.NextWord();
  std::uint16_t digits = 0;
  if (!ReadInteger(value.view(), &digits)) return Fatal(FatalError::kPhoneDigits, value.view());
  config_.PhoneDigits = static_cast<std::int16_t>(digits);
  return true;
}

// "IMPLIES V32B = V32 V22": the key flag, a word that is ignored, then the
// implied flags.
bool ConfigReader::Implies(LineCursor& line) {
  String value = line.NextWord();
  if (tables_.Implies.size() >= static_cast<std::size_t>(kMaxCollectionSize)) {
    return StopFull("IMPLIES");
  }
  auto rule = std::make_unique<ImpliesRule>(tables_.Comparison);
  rule->KeyFlag = value;
  line.NextWord();  // the word between the key flag and its implied flags
  int index = static_cast<int>(tables_.Implies.size());
  if (!AddWords(rule->Flags, line, line.NextWord(), "IMPLIES", index)) return false;
  tables_.Implies.push_back(std::move(rule));
  return true;
}

// "PASSWORD .5 SECRET": one leading character, then the point number. A
// later line for the same point replaces the password.
bool ConfigReader::Password(LineCursor& line) {
  String value = line.NextWord();
  std::uint16_t point = 0;
  if (value.empty() || !ReadInteger(value.view().substr(1), &point)) {
    return Fatal(FatalError::kPointNumber, value.view());
  }
  PasswordEntry entry;
  entry.PointNumber = point;
  entry.Password = line.NextWord();
  return TakePassword({}, line_count_, entry, true);
}

// Stores the entry, or for a point that has a password already replaces
// that password (replaces) or keeps it. The observer is told either way.
bool ConfigReader::TakePassword(std::string_view list, std::uint32_t line, const PasswordEntry& entry,
                                bool replaces) {
  // Lists held (PasswordTable) and this entry might fill the table: from
  // here on everything goes in in the order of the lines.
  if (tables_.Passwords.held_lines() + static_cast<std::size_t>(tables_.Passwords.Stored().Count()) + 1 >
      static_cast<std::size_t>(kMaxCollectionSize)) {
    tables_.Passwords.Settle();
  }
  SortedCollection<PasswordEntry>& stored = tables_.Passwords.Stored();
  int index = 0;
  if (stored.Search(entry, &index)) {
    if (replaces) stored.At(index).Password = entry.Password;
    if (observer_ != nullptr) observer_->PasswordAgain(list, line, entry.PointNumber, replaces);
    return true;
  }
  bool full = false;
  if (!stored.Insert(entry, &full)) {
    return full ? StopFull(list.empty() ? "PASSWORD" : "PASSWORD_LIST") : true;
  }
  if (observer_ != nullptr) observer_->Password(list, line, entry.PointNumber);
  return true;
}

// Each line: an address relative to the main address, then the password (up
// to a ","). Lines of another node are skipped; a point already in the table
// keeps its password. The list is read whole here, so that a list that is
// missing or cannot be read stops the run here; its lines are parsed when
// the table is first searched (PasswordTable), unless Check watches them
// or they might fill the table: then at once, in order, and a read that
// failed stops the run after the lines before it, as it always did.
bool ConfigReader::ReadPasswordList(const String& name) {
  platform::TextReader file;
  if (name.empty()) return Fatal(FatalError::kPasswordList, name.view());
  if (platform::Status e = file.Open(name.view()); !e.ok()) return FatalAbout(FatalError::kPasswordList, 0, e);
  std::string lines;
  std::string_view text;
  std::uint32_t list_line = 0;
  while (file.ReadLine(&text) && file.read_error().ok()) {
    ++list_line;
    lines.append(text);
    lines += '\n';
  }
  const platform::Status read_error = file.read_error();
  file.Close();
  PasswordTable& table = tables_.Passwords;
  if (observer_ == nullptr &&
      table.held_lines() + static_cast<std::size_t>(table.Stored().Count()) + list_line <=
          static_cast<std::size_t>(kMaxCollectionSize)) {
    if (!read_error.ok()) return FatalAbout(FatalError::kPasswordList, list_line + 1, read_error);
    table.HoldList(std::move(lines), list_line, config_.MainAddress);
    return true;
  }
  table.Settle();  // the lists before this one come first
  std::string_view rest = lines;
  for (std::uint32_t at = 1; at <= list_line; ++at) {
    std::size_t end = rest.find('\n');
    const std::string_view line_text = rest.substr(0, end);
    PasswordEntry entry;
    if (ParsePasswordListLine(line_text, config_.MainAddress, &entry)) {
      if (!TakePassword(name.view(), at, entry, false)) return false;
    } else if (observer_ != nullptr) {
      LineCursor line(line_text);
      const String first = line.NextWord();
      FidoAddress address;
      if (!first.empty()) {
        const bool parsed = ParseAddress(first.view(), config_.MainAddress, &address);
        observer_->PasswordSkipped(name.view(), at, first.view(), parsed, config_.MainAddress);
      }
    }
    rest.remove_prefix(end + 1);
  }
  if (!read_error.ok()) return FatalAbout(FatalError::kPasswordList, list_line + 1, read_error);
  return true;
}

// Inserts word and every further word of the line into the table, in line
// order; empty words make no entry, and an entry equal to a stored one is
// not stored.
bool ConfigReader::AddWords(SortedCollection<String>& table, LineCursor& line, String word,
                            std::string_view keyword, int which) {
  for (;;) {
    if (!word.empty()) {
      bool full = false;
      bool stored = table.Insert(word, &full);
      if (!stored && full) return StopFull(keyword);
      if (observer_ != nullptr && which != kSpeedTable) {
        observer_->FlagWord(which, word.view(), line_count_, stored);
      }
    }
    if (line.empty()) return true;
    word = line.NextWord();
  }
}

bool ConfigReader::StopFull(std::string_view keyword) {
  String text("Too many entries for ");
  text += keyword;
  text += " in line ";
  text += LongToStr(static_cast<std::int32_t>(line_count_)).view();
  if (observer_ != nullptr) {
    observer_->Refused(line_count_, text.view());
    return true;
  }
  out_.PrintLine(text.view());
  out_.StopRun();
  return false;
}

// The value ends with a separator, or gets a "\" ("/" counts as one too).
void ConfigReader::SetTemplatePath(const String& value) {
  config_.TemplatePath = value;
  if (value.empty() || (!platform::IsPathSeparator(value.back()) && value.back() != ':')) {
    config_.TemplatePath.Append('\\');
  }
}

}  // namespace

bool ParsePasswordListLine(std::string_view text, const FidoAddress& main, PasswordEntry* entry) {
  LineCursor line(text);
  String first = line.NextWord();
  if (first.empty()) return false;
  FidoAddress address;
  if (!ParseAddress(first.view(), main, &address)) return false;
  if (address.Node != main.Node) return false;
  String password = line.NextWord();
  std::size_t comma = password.view().find(',');
  if (comma != std::string_view::npos) password.Truncate(comma);
  entry->PointNumber = address.Point;
  entry->Password = password;
  return true;
}

std::string_view KeywordNames(std::string_view keyword) {
  const KeywordRule* rule = ConfigReader::FindRule(keyword);
  return rule == nullptr ? std::string_view() : rule->names;
}

bool ReadConfiguration(platform::TextReader& file, Configuration& config, AccessTables& tables,
                       Output& out, std::string_view path, ConfigObserver* observer) {
  ConfigReader reader(config, tables, out, observer);
  return reader.Read(file, path);
}

std::string NetmailAreaId(const Configuration& config) {
  const char* letter = config.MailType == NetmailType::kJam ? "J" : config.MailType == NetmailType::kSquish ? "S" : "F";
  return letter + config.NetmailPath;
}

std::string NetmailFolder(const Configuration& config) {
  std::string_view folder = config.NetmailPath;
  if (config.MailType != NetmailType::kMsg) folder = platform::DirectoryPart(folder);
  return folder.empty() ? std::string(".") : std::string(folder);
}

}  // namespace ravlen
