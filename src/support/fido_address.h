// FidoAddress: zone:net/node.point, and its text forms.
#ifndef RAVLEN_SUPPORT_FIDO_ADDRESS_H_
#define RAVLEN_SUPPORT_FIDO_ADDRESS_H_

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

namespace ravlen {

struct FidoAddress {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
};

// zone:net/node, then ".point" when the point is not 0.
String FormatAddress(const FidoAddress& a);
// zone:net/node, never the point.
String FormatAddress3D(const FidoAddress& a);
// Parses text relative to def (which supplies zone, net and node left out;
// its point is never used). Fills *a in every case; true when every number
// that had to be read was read.
bool ParseAddress(std::string_view text, const FidoAddress& def, FidoAddress* a);
bool SameAddress(const FidoAddress& a, const FidoAddress& b);
// Zone and net both 0.
bool IsEmptyAddress(const FidoAddress& a);

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_FIDO_ADDRESS_H_
