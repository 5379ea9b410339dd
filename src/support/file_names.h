// The one place that names the program's files, both ways: what a name is
// built from, and how a name found in a folder is recognised.
//   <n>.msg            a stored message, number n (found in any letter case)
//   ravlen<8 hex>.tmp  a temporary file of our own: a message being written,
//                      a segment being rewritten
//   LastRead           the LastRead file of a message area
//   ravlen.lck         the lock file that one run holds, beside the segment
#ifndef RAVLEN_SUPPORT_FILE_NAMES_H_
#define RAVLEN_SUPPORT_FILE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/short_string.h"

namespace ravlen {

// The file of message number in the area path (empty, or ending with "\"):
// path, the number in decimal, ".msg". An existing file is found whatever the
// case of its name on disk; a new one is made with this lower-case spelling.
std::string MessageFileName(std::string_view area_path, std::int32_t number);
// The same into *name, whose buffer is used again: a walk of many messages
// makes no new text for each.
void MessageFileName(std::string_view area_path, std::int32_t number, std::string* name);
// The name alone of a message from 1 up, as MessageFileName spells it, in
// buffer and followed there by a NUL: for a walk that opens its files by
// name and makes no text.
inline constexpr std::size_t kMessageNameSize = 16;
std::string_view MessageFileName(std::int32_t number, char (&buffer)[kMessageNameSize]);
// True when name (without folder) is a number and ".MSG" in any case; the
// number as ParseLong reads it goes to *number.
bool ParseMessageFileName(std::string_view name, std::int32_t* number);
// True when name is spelled exactly as MessageFileName spells a number from
// 1 up (digits without a leading zero, then ".msg"), up to 999999999;
// *number receives it. (Asked of every name of a listing.)
inline bool ParseOwnMessageFileName(std::string_view name, std::int32_t* number) {
  if (name.size() < 5 || name.size() > 13 || name[0] < '1' || name[0] > '9') return false;
  const std::size_t digits = name.size() - 4;
  if (name[digits] != '.' || name[digits + 1] != 'm' || name[digits + 2] != 's' || name[digits + 3] != 'g') {
    return false;
  }
  std::int32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

// The temporary name that token stands for: "ravlen", token in eight
// lower-case hexadecimal digits, ".tmp". Never a message's name.
std::string TempName(std::uint32_t token);
// True when name (without folder) is one of TempName's, in any letter case.
bool IsTempName(std::string_view name);
// A search pattern that every TempName matches (and some other names: test
// each found name with IsTempName).
inline constexpr std::string_view kTempNamePattern = "ravlen*.tmp";

// The LastRead file of the area path (empty, or ending with "\").
std::string LastReadFileName(std::string_view area_path);

// The run's lock file in the folder (empty, or ending with a separator).
std::string LockFileName(std::string_view folder);

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_FILE_NAMES_H_
