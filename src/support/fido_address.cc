/*
 * Turns addresses into text and back. Both formatters share one zone:net/node text, while the
 * parser works from left to right on a shrinking remainder, reads its numbers through ReadField
 * and fills gaps from a default address. No state is kept between calls.
 */
#include "support/fido_address.h"

#include "support/strings.h"

namespace ravlen {

namespace {

// Reads a trimmed number into a 16-bit field (its low 16 bits, 0 when the
// text is not a number); false when it is not a number.
bool ReadField(std::string_view text, std::uint16_t* field) {
  std::int32_t value = 0;
  // ParseLong leaves 0 in value when it fails, so the field is written either way. A number above
  // 65535 keeps its low bits and still counts as read: 65537 gives 1.
  bool ok = ParseLong(TrimChar(text, ' '), &value) == 0;
  *field = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
  return ok;
}

String Format3D(const FidoAddress& a) {
  String s = LongToStr(a.Zone);
  s.Append(':');
  s.Append(LongToStr(a.Net).view());
  s.Append('/');
  s.Append(LongToStr(a.Node).view());
  return s;
}

}  // namespace

String FormatAddress(const FidoAddress& a) {
  String s = Format3D(a);
  if (a.Point != 0) {
    s.Append('.');
    s.Append(LongToStr(a.Point).view());
  }
  return s;
}

String FormatAddress3D(const FidoAddress& a) { return Format3D(a); }

bool ParseAddress(std::string_view text, const FidoAddress& def, FidoAddress* a) {
  bool ok = true;
  String s = TrimChar(UpperCase(text), ' ');

  std::string_view rest = s.view();
  std::size_t at = rest.find('@');
  if (at != std::string_view::npos) rest = rest.substr(0, at);

  std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    // A separator with nothing before it is a failed read, not a gap to fill: ":5/6" sets the zone
    // to 0 and returns false.
    if (!ReadField(rest.substr(0, colon), &a->Zone)) ok = false;
    rest = rest.substr(colon + 1);
  } else {
    a->Zone = def.Zone;
  }

  std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    if (!ReadField(rest.substr(0, slash), &a->Net)) ok = false;
    rest = rest.substr(slash + 1);
  } else {
    a->Net = def.Net;
  }

  // For "2:5020/1042.3@net" only "1042.3" is left here, which gives point 3 and node 1042.
  std::size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    ReadField(rest.substr(dot + 1), &a->Point);  // a bad point is just 0
    rest = rest.substr(0, dot);
  } else {
    a->Point = 0;
  }

  String node = TrimChar(rest, ' ');
  if (node.empty()) {
    a->Node = def.Node;
  } else if (!ReadField(node, &a->Node)) {
    ok = false;
  }
  return ok;
}

bool SameAddress(const FidoAddress& a, const FidoAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

bool IsEmptyAddress(const FidoAddress& a) { return a.Zone == 0 && a.Net == 0; }

}  // namespace ravlen
