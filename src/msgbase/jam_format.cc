/*
 * Turns index records, message headers, subfields, addresses and dates into their stored form and
 * back. WordFields gives SerializeFixed and ParseFixed the same field order, and kKludgeKinds
 * gives KludgeLine and SubfieldOfKludge the same keywords, so a change to either table alters
 * reading and writing together. ParseHeader lets ParseFixed check and read the fixed part, then
 * hands the raw bytes behind it to ParseSubfields. No call leaves state behind for the next.
 */
#include "msgbase/jam_format.h"

#include <array>
#include <cstring>

#include "msgbase/msg_layout.h"
#include "support/strings.h"

namespace ravlen::jam {

namespace {

// Entry n is the effect of shifting byte n out, low bit first. For n = 128 seven shifts leave 1,
// and the eighth finds the low bit set and gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void AppendU32(std::string& out, std::uint32_t v) {
  std::uint8_t b[4];
  PutU32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void AppendU16(std::string& out, std::uint16_t v) {
  std::uint8_t b[2];
  PutU16(b, v);
  out.append(reinterpret_cast<const char*>(b), 2);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // year.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is moved down first: -1 gives era -1 and
  // yoe 399, never a negative yoe.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1, which is 0; April 1 gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the day number of 1970-01-01 counted from March 1 of
  // year 0. That date has era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads the decimal number at the front of text; false when there is none.
bool TakeNumber(std::string_view& text, std::uint16_t* value) {
  std::size_t n = 0;
  std::uint32_t v = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    v = v * 10 + static_cast<std::uint32_t>(text[n] - '0');
    // Checked at each digit, so v cannot overflow however long the number is. 65535 passes and
    // 65536 fails, with text and *value untouched.
    if (v > 0xFFFF) return false;
    ++n;
  }
  if (n == 0) return false;
  *value = static_cast<std::uint16_t>(v);
  text.remove_prefix(n);
  return true;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Strips blanks only; tabs and other white space stay.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

// The lines of the text that have subfields of their own: the line is SOH
// (but for SEEN-BY), the keyword, then the subfield's data (an FTSKLUDGE's
// data is the whole line after its SOH). The readers see them before the
// text, but SEEN-BY and PATH after it. Those marked stored are made from a
// reply's kludge lines; the others are stored as FTSKLUDGE, as the tossers
// on this platform store them.
struct KludgeKind {
  SubfieldId id;
  std::string_view keyword;  // as the line spells it, up to the value
  bool kludge;               // the line starts with SOH
  bool stored;
  bool after_text;
};
// KludgeLine matches on id and after_text, SubfieldOfKludge on the keyword of stored rows only, so
// a "Via " line of a new message becomes an FTSKLUDGE.
constexpr KludgeKind kKludgeKinds[] = {
    {kMsgId, "MSGID: ", true, true, false},      {kReplyId, "REPLY: ", true, true, false},
    {kPid, "PID: ", true, true, false},          {kTrace, "Via ", true, false, false},
    {kFlags, "FLAGS ", true, false, false},      {kTzUtcInfo, "TZUTC: ", true, false, false},
    {kSeenBy2D, "SEEN-BY: ", false, false, true}, {kPath2D, "PATH: ", true, false, true},
};
// Kludges that a JAM base keeps in the addresses instead.
constexpr std::string_view kAddressKludges[] = {"INTL", "FMPT", "TOPT"};

}  // namespace

std::uint32_t Crc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : text) {
    auto c = static_cast<std::uint8_t>(ch);
    // Only ASCII letters are folded; bytes from 0x80 up enter the CRC as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + ('a' - 'A'));
    crc = kCrcTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

IndexRecord ParseIndexRecord(const std::uint8_t* p) { return {GetU32(p), GetU32(p + 4)}; }

std::string SerializeIndexRecord(const IndexRecord& record) {
  std::string out;
  AppendU32(out, record.ToCrc);
  AppendU32(out, record.HdrOffset);
  return out;
}

std::string KludgeLine(const Subfield& s, bool after_text) {
  // The data already holds the keyword, so only the SOH is put back.
  if (s.LoId == kFtsKludge) return after_text ? std::string() : std::string(1, msg_layout::kSoh) + s.Data;
  for (const KludgeKind& k : kKludgeKinds) {
    // A kMsgId subfield with data "1:2/3 abcd" gives SOH and "MSGID: 1:2/3 abcd" before the text,
    // and an empty string when asked for after it.
    if (k.id == s.LoId && k.after_text == after_text) {
      std::string line;
      if (k.kludge) line += msg_layout::kSoh;
      line += k.keyword;
      line += s.Data;
      return line;
    }
  }
  return {};
}

// A refused address kludge leaves *out untouched. HiId is not set in either case and keeps the
// caller's value.
bool SubfieldOfKludge(std::string_view line, Subfield* out) {
  for (std::string_view address : kAddressKludges) {
    if (StartsWithNoCase(line, address)) return false;
  }
  // Holds unless a stored keyword matches; the line is then not cut, so the data keeps its keyword
  // as KludgeLine expects.
  out->LoId = kFtsKludge;
  for (const KludgeKind& k : kKludgeKinds) {
    // The keyword with its colon, the blank after it optional.
    std::string_view word = k.keyword.substr(0, k.keyword.find_last_not_of(' ') + 1);
    // "MSGID: " is compared as "MSGID:", so "msgid:1:2/3 abcd" matches too and leaves "1:2/3 abcd"
    // as data.
    if (k.stored && StartsWithNoCase(line, word)) {
      out->LoId = k.id;
      line.remove_prefix(word.size());
      break;
    }
  }
  out->Data = Trimmed(line);
  return true;
}

bool IsKnownSubfield(std::uint16_t id) {
  return id <= kEnclosedIndirectFile || id == kEmbinDat || (id >= kFtsKludge && id <= kTzUtcInfo);
}

// The pointer leads into Subfields and is good only until that vector changes.
const std::string* MsgHeader::Find(std::uint16_t id) const {
  for (const Subfield& s : Subfields) {
    if (s.LoId == id) return &s.Data;
  }
  return nullptr;
}

namespace {

// The 32-bit fields of the fixed part that follow SubfieldLen, in their
// order on disk (offset 12 on, four bytes each): the one place that order
// is written.
template <typename Header>
auto WordFields(Header& h) {
  // Works for a const header as well as one being filled. The 16 fields take 64 bytes, which with
  // the 12 before them make the 76 of kFixedHeaderSize; the order must also agree with
  // kHdrAttribute (12 + 10 * 4 = 52) and kHdrTxtLen (12 + 13 * 4 = 64).
  return std::array{&h.TimesRead,     &h.MsgIdCrc, &h.ReplyCrc,  &h.ReplyTo,    &h.Reply1st,   &h.ReplyNext,
                    &h.DateWritten,   &h.DateReceived, &h.DateProcessed, &h.MsgNum, &h.Attribute,
                    &h.Attribute2,    &h.TxtOffset, &h.TxtLen,   &h.PasswordCrc, &h.Cost};
}
constexpr std::uint32_t kFirstWordField = 12;

}  // namespace

// The length written is the argument; h.SubfieldLen is ignored.
std::string SerializeFixed(const MsgHeader& h, std::uint32_t subfield_len) {
  std::string out(kSignature, 4);
  AppendU16(out, h.Revision);
  AppendU16(out, h.ReservedWord);
  AppendU32(out, subfield_len);
  for (const std::uint32_t* v : WordFields(h)) AppendU32(out, *v);
  return out;
}

// The subfields are built first because their total length stands in the fixed part before them.
// The SubfieldLen member itself is not changed.
std::string MsgHeader::Serialize() const {
  std::string subfields;
  for (const Subfield& s : Subfields) {
    AppendU16(subfields, s.LoId);
    AppendU16(subfields, s.HiId);
    AppendU32(subfields, static_cast<std::uint32_t>(s.Data.size()));
    subfields += s.Data;
  }
  return SerializeFixed(*this, static_cast<std::uint32_t>(subfields.size())) + subfields;
}

// On failure neither *h nor *raw is touched. On success *raw is a view into bytes, so it must not
// outlive them.
bool ParseFixed(std::string_view bytes, MsgHeader* h, std::string_view* raw) {
  if (bytes.size() < kFixedHeaderSize) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!HasSignature(p)) return false;
  h->Revision = GetU16(p + kHdrRevision);
  h->ReservedWord = GetU16(p + kHdrRevision + 2);
  h->SubfieldLen = GetU32(p + kHdrSubfieldLen);
  const std::uint8_t* word = p + kFirstWordField;
  for (std::uint32_t* field : WordFields(*h)) {
    *field = GetU32(word);
    word += 4;
  }
  h->Subfields.clear();
  std::size_t end = kFixedHeaderSize + static_cast<std::size_t>(h->SubfieldLen);
  // A SubfieldLen of 500 in a 276-byte input leaves 200 bytes of raw subfields.
  if (end > bytes.size()) end = bytes.size();
  *raw = bytes.substr(kFixedHeaderSize, end - kFixedHeaderSize);
  return true;
}

namespace {

// Calls take(id, data) for each whole subfield of raw until it returns true.
template <typename Take>
void WalkSubfields(std::string_view raw, Take take) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t at = 0;
  while (at + kSubfieldHeadSize <= raw.size()) {
    std::uint32_t len = GetU32(p + at + 4);
    // The loop condition keeps this subtraction from going below zero, and comparing this way
    // avoids a sum that could overflow. In 20 bytes a first subfield of 12 fits; one of 13 ends
    // the walk, and nothing after it is looked at.
    if (len > raw.size() - at - kSubfieldHeadSize) return;
    if (take(GetU16(p + at), GetU16(p + at + 2), raw.substr(at + kSubfieldHeadSize, len))) return;
    at += kSubfieldHeadSize + len;
  }
}

}  // namespace

void ParseSubfields(std::string_view raw, std::vector<Subfield>* subfields) {
  subfields->clear();
  WalkSubfields(raw, [subfields](std::uint16_t lo, std::uint16_t hi, std::string_view data) {
    // The data is copied, so the subfields outlive raw; returning false keeps the walk going to
    // the end.
    subfields->push_back({lo, hi, std::string(data)});
    return false;
  });
}

bool ParseHeader(std::string_view bytes, MsgHeader* h) {
  std::string_view raw;
  if (!ParseFixed(bytes, h, &raw)) return false;
  ParseSubfields(raw, &h->Subfields);
  return true;
}

std::string FormatJamAddress(const FidoAddress& a) {
  std::string text = std::to_string(a.Zone);
  text += ':';
  text += std::to_string(a.Net);
  text += '/';
  text += std::to_string(a.Node);
  if (a.Point != 0) {
    text += '.';
    text += std::to_string(a.Point);
  }
  return text;
}

// The parts are gathered in r and copied to *a only at the end, so a failure midway leaves no
// half-read address.
bool ParseJamAddress(std::string_view text, std::uint16_t default_zone, FidoAddress* a) {
  *a = FidoAddress();
  a->Zone = default_zone;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  FidoAddress r;
  r.Zone = default_zone;
  // The first number is a zone or a net, and only the character after it tells: "2:280/464.1"
  // gives zone 2, net 280, while "280/464" gives net 280 in default_zone.
  std::uint16_t first = 0;
  if (!TakeNumber(text, &first)) return false;
  if (!text.empty() && text.front() == ':') {
    r.Zone = first;
    text.remove_prefix(1);
    if (!TakeNumber(text, &r.Net)) return false;
  } else {
    r.Net = first;
  }
  if (text.empty() || text.front() != '/') return false;
  text.remove_prefix(1);
  if (!TakeNumber(text, &r.Node)) return false;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (!TakeNumber(text, &r.Point)) return false;
  }
  // Only a domain or a blank may follow the numbers; "1:2/3x" is refused.
  if (!text.empty() && text.front() != '@' && text.front() != ' ') return false;
  *a = r;
  return true;
}

std::uint32_t WallSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::int64_t s = days * 86400 + hour * 3600 + minute * 60 + second;
  // Times before 1970 have no unsigned value and become 0.
  if (s < 0) return 0;
  return static_cast<std::uint32_t>(s);
}

void SplitWallSeconds(std::uint32_t seconds, int* year, int* month, int* day, int* hour, int* minute,
                      int* second) {
  // The inverse of DaysFromCivil; seconds is unsigned, so z is positive and the era needs no
  // rounding down. 90061 is day 1 with 3661 seconds left: 1970-01-02 01:01:01.
  std::int64_t z = seconds / 86400 + 719468;
  std::uint32_t rest = seconds % 86400;
  const std::int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not slip
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March as 0, so 10 and 11 are January and February, which the year below gets
  // back with + (m <= 2).
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
  *hour = static_cast<int>(rest / 3600);
  *minute = static_cast<int>(rest / 60 % 60);
  *second = static_cast<int>(rest % 60);
}

}  // namespace ravlen::jam
