#include "support/file_names.h"

#include <cstring>

#include "support/strings.h"

namespace ravlen {

namespace {

constexpr std::string_view kTempPrefix = "ravlen";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 8;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string MessageFileName(std::string_view area_path, std::int32_t number) {
  std::string name;
  MessageFileName(area_path, number, &name);
  return name;
}

// Called for every message of a walk: the digits are made in place.
void MessageFileName(std::string_view area_path, std::int32_t number, std::string* name) {
  name->assign(area_path);
  if (number < 0) {
    name->append(LongToStr(number).view());
  } else {
    char digits[10];
    std::size_t n = sizeof digits;
    do {
      digits[--n] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    name->append(digits + n, sizeof digits - n);
  }
  name->append(".msg");
}

// Two digits a step: a walk names every message it opens.
std::string_view MessageFileName(std::int32_t number, char (&buffer)[kMessageNameSize]) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::size_t n = kMessageNameSize - 5;
  std::memcpy(buffer + n, ".msg", 5);
  std::uint32_t value = number < 1 ? 0 : static_cast<std::uint32_t>(number);
  while (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    n -= 2;
    std::memcpy(buffer + n, kPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    n -= 2;
    std::memcpy(buffer + n, kPairs + 2 * value, 2);
  } else {
    buffer[--n] = static_cast<char>('0' + value);
  }
  return std::string_view(buffer + n, kMessageNameSize - 1 - n);
}

// Called for every name of a listing: a plain run of digits is read here,
// anything else as ParseLong reads it.
bool ParseMessageFileName(std::string_view name, std::int32_t* number) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  for (std::size_t i = 1; i < 4; ++i) {
    char c = name[dot + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != ".MSG"[i]) return false;
  }
  std::string_view stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 9) return ParseLong(stem, number) == 0;
  std::int32_t value = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return ParseLong(stem, number) == 0;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

std::string TempName(std::uint32_t token) {
  static const char kHex[] = "0123456789abcdef";
  std::string name(kTempPrefix);
  // Highest four bits first, with leading zeros kept: 0x1A2B gives "ravlen00001a2b.tmp". The eight
  // rounds must agree with kTempDigits.
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(token >> shift) & 0xF];
  name += kTempSuffix;
  return name;
}

bool IsTempName(std::string_view name) {
  // This test has to come first: the exact length keeps the substr positions below inside the
  // name.
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
  if (UpperCase(name.substr(0, kTempPrefix.size())) != UpperCase(kTempPrefix)) return false;
  if (UpperCase(name.substr(name.size() - kTempSuffix.size())) != UpperCase(kTempSuffix)) return false;
  for (char c : name.substr(kTempPrefix.size(), kTempDigits)) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string LastReadFileName(std::string_view area_path) {
  std::string name(area_path);
  name += "LastRead";
  return name;
}

std::string LockFileName(std::string_view folder) {
  std::string name(folder);
  name += "ravlen.lck";
  return name;
}

}  // namespace ravlen
