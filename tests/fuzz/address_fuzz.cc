// Address and number parsing on any text: ParseAddress against a main
// address, ParseLong, StrToLong and the hexadecimal and case helpers.
// Invariants: a parsed address formats to a text that parses back to the
// same address; a parsed number prints to a text that parses back to it; a
// failed ParseLong names a position within the text or one past it.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/fido_address.h"
#include "support/strings.h"

using namespace ravlen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  const FidoAddress main_address{2, 5020, 1042, 0};

  FidoAddress a;
  if (ParseAddress(text, main_address, &a)) {
    String formatted = FormatAddress(a);
    FidoAddress b;
    FUZZ_CHECK(ParseAddress(formatted.view(), main_address, &b), formatted.view());
    FUZZ_CHECK(SameAddress(a, b), formatted.view());
    FUZZ_CHECK(FormatAddress(b) == formatted, formatted.view());
  }

  std::int32_t value = -1;
  std::uint16_t stop = ParseLong(text, &value);
  if (stop == 0) {
    String printed = LongToStr(value);
    std::int32_t again = -1;
    FUZZ_CHECK(ParseLong(printed.view(), &again) == 0 && again == value, printed.view());
  } else {
    FUZZ_CHECK(value == 0, text);
    FUZZ_CHECK(stop >= 1 && stop <= std::min<std::size_t>(text.size(), 65534) + 1, text);
  }
  (void)StrToLong(text);

  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) bits = bits << 8 | data[i];
  ShortString<8> hex = HexLong(bits);
  FUZZ_CHECK(hex.size() == 8, hex.view());

  String upper = UpperCase(text);
  FUZZ_CHECK(upper.size() == std::min<std::size_t>(size, 255), text);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = upper.view()[i];
    FUZZ_CHECK(c < 'a' || c > 'z', text);
  }
  return 0;
}
