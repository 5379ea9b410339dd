// The one place that names message files.
#ifndef RAVLEN_MSGBASE_MSG_FILE_NAMES_H_
#define RAVLEN_MSGBASE_MSG_FILE_NAMES_H_

#include <cstdint>
#include <string_view>

#include "support/short_string.h"
#include "support/strings.h"

namespace ravlen {

// The file of message number in the area path (empty, or ending with "\"):
// path, the number in decimal, ".msg". An existing file is found whatever the
// case of its name on disk; a new one is made with this lower-case spelling.
inline String MessageFileName(std::string_view path, std::int32_t number) {
  String name(path);
  name += LongToStr(number).view();
  name += ".msg";
  return name;
}

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_MSG_FILE_NAMES_H_
