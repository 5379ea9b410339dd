/*
 * Checks how address texts of the form zone:net/node.point are read and written. Reading takes a
 * default address that supplies missing parts, and it fills the result even when it reports
 * failure. Writing, comparing and the test for emptiness work on the four numbers alone.
 */
#include "support/fido_address.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlen {
namespace {

FidoAddress Addr(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  FidoAddress a;
  a.Zone = zone;
  a.Net = net;
  a.Node = node;
  a.Point = point;
  return a;
}

struct ParseCase {
  std::string text;
  FidoAddress def;
  bool ok;
  // Compared for failing texts too, so it records what each part is left as after an error.
  FidoAddress want;
};

TEST(ParseAddressTest, PartsDefaultsAndFailures) {
  const FidoAddress d = Addr(2, 345, 100, 9);
  // A zone, net or node that is left out comes from the default, but a missing or unreadable point
  // becomes 0 without failing. A colon or slash with no number before it does fail: ":345/67"
  // leaves zone 0. A leading $ means hexadecimal, so $1a is 26. Numbers keep their low 16 bits,
  // which turns 65536 into 0 and -1 into 65535.
  const ParseCase cases[] = {
      {"", Addr(2, 345, 67, 3), true, Addr(2, 345, 67, 0)},  // the default's point is not taken
      {"2:345/67.5@fidonet", d, true, Addr(2, 345, 67, 5)},
      {"  2:345/67  ", d, true, Addr(2, 345, 67, 0)},
      {"67.5", d, true, Addr(2, 345, 67, 5)},
      {".7", d, true, Addr(2, 345, 100, 7)},
      {"345/", Addr(2, 1, 100, 0), true, Addr(2, 345, 100, 0)},
      {"3:", d, true, Addr(3, 345, 100, 0)},
      {"2:345/67.x", d, true, Addr(2, 345, 67, 0)},
      {"2:345/67.5.6", d, true, Addr(2, 345, 67, 0)},
      {"2:345/67.", d, true, Addr(2, 345, 67, 0)},
      {" 2 : 345 / 67 . 5 ", d, true, Addr(2, 345, 67, 5)},
      {"$2:345/67", d, true, Addr(2, 345, 67, 0)},
      {"+2:345/67", d, true, Addr(2, 345, 67, 0)},
      {"2:$1a/67", d, true, Addr(2, 26, 67, 0)},
      {"65536:-1/67", d, true, Addr(0, 65535, 67, 0)},       // low 16 bits
      {":345/67", d, false, Addr(0, 345, 67, 0)},
      {"2:/67", d, false, Addr(2, 0, 67, 0)},
      {"2:345/6a7", d, false, Addr(2, 345, 0, 0)},
      {"2:345/67\t", d, false, Addr(2, 345, 0, 0)},          // tabs are not trimmed
      {"345/67:2", d, false, Addr(0, 345, 2, 0)},            // zone text 345/67 is no number
      {"x", d, false, Addr(2, 345, 0, 0)},
  };
  for (const ParseCase& c : cases) {
    // Starts with values that no case expects, so a part the parser leaves unset is noticed.
    FidoAddress a = Addr(11, 22, 33, 44);
    EXPECT_EQ(ParseAddress(c.text, c.def, &a), c.ok) << '"' << c.text << '"';
    EXPECT_TRUE(SameAddress(a, c.want))
        << '"' << c.text << "\" gave " << FormatAddress(a).str() << " want " << FormatAddress(c.want).str();
  }
}

TEST(ParseAddressTest, ResultMayBeTheDefault) {
  FidoAddress a = Addr(2, 345, 100, 9);
  // The same object is default and result, so zone 2 and net 345 must survive until they have been
  // used.
  EXPECT_TRUE(ParseAddress("67.5", a, &a));
  EXPECT_TRUE(SameAddress(a, Addr(2, 345, 67, 5)));
}

TEST(FormatAddressTest, PointOnlyWhenNotZero) {
  EXPECT_EQ(FormatAddress(Addr(2, 345, 67, 0)), "2:345/67");
  EXPECT_EQ(FormatAddress(Addr(2, 345, 67, 12)), "2:345/67.12");
  EXPECT_EQ(FormatAddress3D(Addr(2, 345, 67, 12)), "2:345/67");
  // The largest value in all four parts gives the longest text, 23 characters.
  EXPECT_EQ(FormatAddress(Addr(65535, 65535, 65535, 65535)), "65535:65535/65535.65535");
  EXPECT_EQ(FormatAddress(Addr(0, 0, 0, 0)), "0:0/0");
}

TEST(AddressTest, EmptyAndSame) {
  // Only zone and net decide emptiness; a node or point on its own does not count.
  EXPECT_TRUE(IsEmptyAddress(Addr(0, 0, 5, 0)));
  EXPECT_TRUE(IsEmptyAddress(Addr(0, 0, 0, 7)));
  EXPECT_FALSE(IsEmptyAddress(Addr(0, 1, 0, 0)));
  EXPECT_FALSE(IsEmptyAddress(Addr(1, 0, 0, 0)));
  EXPECT_TRUE(SameAddress(Addr(2, 345, 67, 1), Addr(2, 345, 67, 1)));
  EXPECT_FALSE(SameAddress(Addr(2, 345, 67, 1), Addr(2, 345, 67, 2)));
  EXPECT_FALSE(SameAddress(Addr(1, 345, 67, 1), Addr(2, 345, 67, 1)));
}

}  // namespace
}  // namespace ravlen
