#include "node/configuration.h"

#include <memory>
#include <string>

#include "support/strings.h"

namespace ravlen {

namespace {

// The keywords, in the order in which they are held.
enum Keyword {
  kAddress,
  kMail,
  kPntSeg,
  kGoodTemplate,
  kBadTemplate,
  kPassword,
  kFlags,
  kSpeed,
  kPhone,
  kPhoneNum,
  kLog,
  kKillSent,
  kUpdateEnd,
  kImplies,
  kDeleteTemplate,
  kHelpTemplate,
  kPasswordList,
  kDelete,
  kTemplatePath,
  kErrorsList,
  kKeywordCount
};

constexpr std::string_view kKeywords[kKeywordCount] = {
    "ADDRESS",        "MAIL",          "PNTSEG",    "GOODTEMPLATE", "BADTEMPLATE",
    "PASSWORD",       "FLAGS",         "SPEED",     "PHONE",        "PHONENUM",
    "LOG",            "KILLSENT",      "UPDATEEND", "IMPLIES",      "DELETETEMPLATE",
    "HELPTEMPLATE",   "PASSWORD_LIST", "DELETE",    "TEMPLATE_PATH", "ERRORSLIST",
};

// The rest of the line being read. Only the first 255 bytes of a line count.
class LineCursor {
 public:
  explicit LineCursor(std::string_view line) : line_(line) { rest_ = line_.view(); }
  LineCursor(const LineCursor&) = delete;
  LineCursor& operator=(const LineCursor&) = delete;

  bool empty() const { return rest_.empty(); }

  // Drops the blanks in front (a tab is no blank), then a comment.
  void SkipBlanks() {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] == ' ') ++n;
    rest_.remove_prefix(n);
    DropComment();
  }

  // The characters up to the first blank, ";" or the line's end, upper-cased;
  // a ";" right behind them drops the rest of the line.
  String TakeWord() {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] != ' ' && rest_[n] != ';') ++n;
    String word = UpperCase(rest_.substr(0, n));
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
    if (!rest_.empty() && rest_[0] == ';') rest_ = {};
  }

  String line_;
  std::string_view rest_;
};

// What AddWords fills, for the observer: the FLAGS table, the SPEED table,
// or (0 and up) the implied flags of the IMPLIES rule of that index.
constexpr int kFlagsTable = -1;
constexpr int kSpeedTable = -2;

int FindKeyword(std::string_view word) {
  for (int k = 0; k < kKeywordCount; ++k) {
    if (word == kKeywords[k]) return k;
  }
  return -1;
}

// An integer value: an optional sign, then decimal digits or "$" and
// hexadecimal digits, within 32 bits. The setting keeps the low 16 bits.
bool ReadInteger(std::string_view word, std::uint16_t* value) {
  std::int32_t v = 0;
  if (word.empty() || ParseLong(word, &v) != 0) return false;
  *value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
  return true;
}

class ConfigReader {
 public:
  ConfigReader(Configuration& config, AccessTables& tables, Output& out, ConfigObserver* observer)
      : config_(config), tables_(tables), out_(out), observer_(observer) {}

  bool Read(platform::TextReader& file, std::string_view path);

 private:
  bool HandleLine(std::string_view text);
  bool ReadPassword(LineCursor& line, const String& value);
  bool ReadPasswordList(const String& name);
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
  int keyword = FindKeyword(line.TakeWord().view());
  if (keyword < 0 && observer_ != nullptr) {
    observer_->Refused(line_count_, ".Cfg syntax error: " + written + " is no keyword");
    return true;
  }
  if (keyword < 0) {
    out_.PrintLine("Unknown keyword \"" + written + "\"");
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

  if (observer_ != nullptr) observer_->Keyword(kKeywords[keyword], line_count_);
  String value = line.NextWord();
  switch (keyword) {
    case kAddress: {
      FidoAddress address;
      if (!ParseAddress(value.view(), FidoAddress(), &address)) {
        return Fatal(FatalError::kMainAddress, value.view());
      }
      config_.MainAddress = address;
      return true;
    }
    case kMail:
      config_.NetmailPath = value;
      return true;
    case kPntSeg:
      config_.PointSegmentPath = value;
      return true;
    case kGoodTemplate:
      config_.GoodTemplate = WithTemplatePath(value);
      return true;
    case kBadTemplate:
      config_.BadTemplate = WithTemplatePath(value);
      return true;
    case kPassword:
      return ReadPassword(line, value);
    case kFlags:
      return AddWords(tables_.Flags, line, value, "FLAGS", kFlagsTable);
    case kSpeed:
      return AddWords(tables_.Speeds, line, value, "SPEED", kSpeedTable);
    case kPhone:
      config_.PhonePrefix = value;
      return true;
    case kPhoneNum: {
      std::uint16_t digits = 0;
      if (!ReadInteger(value.view(), &digits)) return Fatal(FatalError::kPhoneDigits, value.view());
      config_.PhoneDigits = static_cast<std::int16_t>(digits);
      return true;
    }
    case kLog:
      config_.LogPath = value;
      return true;
    case kKillSent:
      if (value == "NO") config_.KillSent = false;
      return true;
    case kUpdateEnd:
      if (value == "YES") config_.UpdateAtEnd = true;
      return true;
    case kImplies: {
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
    case kDeleteTemplate:
      config_.DeleteTemplate = WithTemplatePath(value);
      return true;
    case kHelpTemplate:
      config_.HelpTemplate = WithTemplatePath(value);
      return true;
    case kPasswordList:
      return ReadPasswordList(value);
    case kDelete:
      if (value == "NO") config_.DeleteRequests = false;
      return true;
    case kTemplatePath:
      SetTemplatePath(value);
      return true;
    case kErrorsList:
      config_.ErrorsListPath = WithTemplatePath(value);
      return true;
    default:
      return true;
  }
}

// "PASSWORD .5 SECRET": one leading character, then the point number. A
// later line for the same point replaces the password.
bool ConfigReader::ReadPassword(LineCursor& line, const String& value) {
  std::uint16_t point = 0;
  if (value.empty() || !ReadInteger(value.view().substr(1), &point)) {
    return Fatal(FatalError::kPointNumber, value.view());
  }
  PasswordEntry entry;
  entry.PointNumber = point;
  entry.Password = line.NextWord();
  int index = 0;
  if (tables_.Passwords.Search(entry, &index)) {
    tables_.Passwords.At(index).Password = entry.Password;
    if (observer_ != nullptr) observer_->Password({}, line_count_, point);
    return true;
  }
  bool full = false;
  if (!tables_.Passwords.Insert(entry, &full)) return full ? StopFull("PASSWORD") : true;
  if (observer_ != nullptr) observer_->Password({}, line_count_, point);
  return true;
}

// Each line: an address relative to the main address, then the password (up
// to a ","). Lines of another node are skipped; a point already in the table
// keeps its password.
bool ConfigReader::ReadPasswordList(const String& name) {
  platform::TextReader file;
  if (name.empty()) return Fatal(FatalError::kPasswordList, name.view());
  if (platform::Status e = file.Open(name.view()); !e.ok()) return FatalAbout(FatalError::kPasswordList, 0, e);
  std::string text;
  std::uint32_t list_line = 0;
  while (file.ReadLine(&text) && file.read_error().ok()) {
    ++list_line;
    LineCursor line(text);
    String first = line.NextWord();
    if (first.empty()) continue;
    FidoAddress address;
    if (!ParseAddress(first.view(), config_.MainAddress, &address)) continue;
    if (address.Node != config_.MainAddress.Node) continue;
    String password = line.NextWord();
    std::size_t comma = password.view().find(',');
    if (comma != std::string_view::npos) password.Truncate(comma);
    PasswordEntry entry;
    entry.PointNumber = address.Point;
    entry.Password = password;
    bool full = false;
    if (!tables_.Passwords.Insert(entry, &full)) {
      if (full) return StopFull("PASSWORD_LIST");
    } else if (observer_ != nullptr) {
      observer_->Password(name.view(), list_line, address.Point);
    }
  }
  if (!file.read_error().ok()) {
    return FatalAbout(FatalError::kPasswordList, list_line + 1, file.read_error());
  }
  file.Close();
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

bool ReadConfiguration(platform::TextReader& file, Configuration& config, AccessTables& tables,
                       Output& out, std::string_view path, ConfigObserver* observer) {
  ConfigReader reader(config, tables, out, observer);
  return reader.Read(file, path);
}

}  // namespace ravlen
