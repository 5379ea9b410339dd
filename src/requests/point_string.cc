// Reading the point string from a request's text and checking it field by
// field against the configuration and the access tables.

#include <algorithm>

#include "msgbase/msg_layout.h"
#include "requests/request_text.h"
#include "requests/requests.h"
#include "support/strings.h"

namespace ravlen {

namespace {

constexpr std::string_view kUnpublished = "-Unpublished-";

// Appends the characters of the text up to the next CR (or its end) to line,
// blanks left out; what does not fit is read and dropped. The text is taken
// as it is at hand (PeekText), as GetChar would give it byte by byte.
void ReadRestOfLine(MsgBase& area, String& line) {
  while (!area.EndOfText()) {
    std::string_view text = area.PeekText();
    if (text.empty()) {
      area.GetChar();  // ends the text
      break;
    }
    const std::size_t cr = text.find(static_cast<char>(msg_layout::kCr));
    if (!line.full()) {
      for (char c : text.substr(0, cr)) {
        if (c != ' ') line.Append(c);
      }
    }
    if (cr != std::string_view::npos) {
      area.SkipText(cr + 1);
      break;
    }
    area.SkipText(text.size());
  }
}

}  // namespace

bool ReadPointString(RequestContext& ctx) {
  MsgBase& area = ctx.Area;
  String& point_string = ctx.Request.PointString;
  area.RewindText();

  // The keyword may stand anywhere. A character that breaks a partial match
  // is not tried again as the keyword's first character. The text is
  // searched as it is at hand, block by block: its first character with
  // memchr, the rest byte by byte.
  std::size_t matched = 0;
  while (matched < kPointLinePrefix.size() && !area.EndOfText()) {
    std::string_view text = area.PeekText();
    if (text.empty()) {
      area.GetChar();  // ends the text
      matched = 0;
      continue;
    }
    std::size_t i = 0;
    if (matched == 0) {
      const std::size_t at = text.find(kPointLinePrefix[0]);
      if (at == std::string_view::npos) {
        area.SkipText(text.size());
        continue;
      }
      i = at + 1;
      matched = 1;
    }
    while (i < text.size() && matched < kPointLinePrefix.size()) {
      if (text[i++] != kPointLinePrefix[matched]) {
        matched = 0;  // this character is not tried as the first one again
        break;
      }
      ++matched;
    }
    area.SkipText(i);
  }
  if (matched < kPointLinePrefix.size()) return false;

  // The string may go on in the next line of the text; the continuation is
  // kept only when the two lines together are valid.
  String first(kPointLinePrefix);
  ReadRestOfLine(area, first);
  String second;
  ReadRestOfLine(area, second);
  point_string = first;
  point_string += second.view();
  if (!ValidatePointString(ctx)) point_string = first;

  ctx.Out.PrintLine("String processed:");
  ctx.Out.PrintLine(BlankControlBytes<255>(point_string.view()).view());
  return true;
}

bool ValidatePointString(RequestContext& ctx) {
  RequestState& request = ctx.Request;
  AccessTables& tables = ctx.Tables;
  request.RequestError = kRequestOk;
  tables.Comparison.UFlagSeen = false;
  ResetImpliesState(tables);

  String s;
  if (request.PointString.size() > kPointLinePrefix.size()) {
    s = request.PointString.view().substr(kPointLinePrefix.size());
  }
  String f;

  std::size_t fields = 0;
  for (String copy = s; fields < kPointFixedFields && !copy.empty(); ++fields) TakeField(copy, f);

  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c > 127) {
      request.RequestError = kErrByteRange;
      return false;
    }
  }
  if (fields < kPointFixedFields) {
    request.RequestError = kErrTooFewFields;
    return false;
  }

  TakeField(s, f);
  std::int32_t number = 0;
  if (ParseLong(f.view(), &number) != 0 || number < 0 || number > kHighestPointNumber ||
      number != request.SenderAddress.Point) {
    request.RequestError = kErrPointNumber;
    return false;
  }

  TakeField(s, f);  // system name
  TakeField(s, f);  // location
  TakeField(s, f);  // sysop name
  TakeField(s, f);  // phone
  if (!CheckPhone(ctx.Config, f)) {
    request.RequestError = kErrPhone;
    return false;
  }

  TakeField(s, f);
  int index = 0;
  if (!tables.Speeds.Search(f, &index)) {
    request.RequestError = kErrSpeed;
    return false;
  }

  // Every flag must be found and pass the IMPLIES rules, in the order
  // written; with no flag left the empty field stands for one.
  TakeField(s, f);
  while (tables.Flags.Search(f, &index) && CheckImplies(ctx, f.view()) && !s.empty()) {
    TakeField(s, f);
  }
  if (s.empty() && ctx.ImpliesOk && tables.Flags.Search(f, &index)) {
    ctx.Out.PrintLine("String is valid");
    return true;
  }
  request.RequestError = kErrFlag;
  return false;
}

String PointStringOf(std::string_view line) {
  String point_string;
  for (char c : line) {
    if (c != ' ' && !point_string.Append(c)) break;
  }
  return point_string;
}

String SplitFixedFields(const String& point_string, String* fixed, String* speed) {
  String s(point_string.view().substr(std::min(point_string.size(), kPointLinePrefix.size())));
  *fixed = kPointLinePrefix;
  speed->Clear();
  for (int k = 0; k < kPointFixedFields; ++k) {
    TakeField(s, *speed);
    *fixed += speed->view();
    *fixed += ",";
  }
  return s;
}

void TakeField(String& s, String& f) {
  std::string_view rest = s.view();
  std::size_t comma = rest.find(',');
  f = rest.substr(0, comma);
  if (comma == std::string_view::npos) {
    s.Clear();
  } else {
    s = rest.substr(comma + 1);
  }
}

bool CheckPhone(const Configuration& config, String& f) {
  if (f == kUnpublished) return true;
  std::string_view prefix = config.PhonePrefix.view();
  if (f.view().substr(0, prefix.size()) != prefix) return false;
  String digits;
  for (std::size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-') continue;
    if (c < '0' || c > '9') return false;
    digits.Append(c);
  }
  f = digits;
  return static_cast<std::int32_t>(f.size()) == config.PhoneDigits;
}

bool CheckImplies(RequestContext& ctx, std::string_view flag) {
  AccessTables& tables = ctx.Tables;
  String key(flag);
  ctx.ImpliesOk = true;
  tables.Comparison.ImpliesCheckActive = true;
  for (const auto& rule : tables.Implies) {
    if (rule->KeyFlag.view() == key.view()) rule->State |= 4;
    int index = 0;
    if (rule->Flags.Search(key, &index)) rule->State |= 2;
    if (rule->State == 6) ctx.ImpliesOk = false;
  }
  tables.Comparison.ImpliesCheckActive = false;
  return ctx.ImpliesOk;
}

void ResetImpliesState(AccessTables& tables) {
  for (const auto& rule : tables.Implies) rule->State = 0;
}

}  // namespace ravlen
