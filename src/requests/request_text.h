// Small text helpers shared by the request operations.
#ifndef RAVLEN_REQUESTS_REQUEST_TEXT_H_
#define RAVLEN_REQUESTS_REQUEST_TEXT_H_

#include <string_view>

#include "support/short_string.h"

namespace ravlen {

// The text with every control byte (below 32) replaced by a blank, so that a
// name or line from a request can neither start a new line nor carry a
// kludge's SOH into a reply, the console or the log.
template <std::size_t N>
ShortString<N> BlankControlBytes(std::string_view text) {
  ShortString<N> result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (static_cast<unsigned char>(result[i]) < 32) result[i] = ' ';
  }
  return result;
}

}  // namespace ravlen

#endif  // RAVLEN_REQUESTS_REQUEST_TEXT_H_
