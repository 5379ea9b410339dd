// JAM message bases for tests, built and decoded byte by byte from the
// format's published layout, with no code of the program: what a test
// writes here is what another JAM tool would have written, and what it
// decodes is what another tool would read.
#ifndef RAVLEN_TESTS_TESTING_JAM_FILES_H_
#define RAVLEN_TESTS_TESTING_JAM_FILES_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/le_bytes.h"
#include "testing/test_util.h"

namespace ravlen::testing::jamfile {

// Test messages are turned into the bytes of a JAM base's files, and such bytes back into fields
// that a test can compare. Base::Build serialises a list of Msg into the header, text and index
// images held in Files; WriteFiles and ReadFiles move those images to and from disk under a common
// stem, and Decode parses them into Stored messages. Both directions rest on the same
// little-endian helpers and fixed offsets, so a layout change in Header or Build has to be matched
// in Decode. An index record with kNone in both halves marks a hole: it uses up a message number
// but leads to no header.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
inline constexpr std::uint32_t kLocal = 0x1, kPrivate = 0x4, kRead = 0x8, kSent = 0x10, kKillSent = 0x20,
                               kTypeNet = 0x02000000, kDeleted = 0x80000000u;

// CRC-32 of the lower-cased text, bit by bit, no final inversion.
inline std::uint32_t Crc(std::string_view text) {
  // With no final inversion, empty text returns this start value, which equals kNone. "RAVLEN" and
  // "ravlen" give the same result, while bytes outside A-Z go in unchanged.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : text) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

using le::Get16;
using le::Get32;
using le::U16;
using le::U32;

struct Sub {
  std::uint16_t id;
  std::string data;
};

// A message as a writer stores it.
struct Msg {
  std::vector<Sub> subs;
  std::string text;             // the .jdt bytes
  std::uint32_t attr = kTypeNet | kPrivate;
  std::uint32_t date_written = 1798156800;  // 2026-12-25 00:00 as wall clock
  std::uint32_t msgid_crc = kNone;
  std::uint32_t reply_crc = kNone;
  bool hole = false;            // its index record is 0xFFFFFFFF twice
  // A negative value claims fewer bytes than there are; the subfields themselves are written in
  // full either way.
  std::int64_t claim_extra = 0; // SubfieldLen claims this many bytes more than there are
};

// A request to "RAVLEN" from point 5 of 2:5020/1042, as a tosser stores it.
inline Msg Request(const std::string& subject, const std::string& text, const std::string& from = "Joe User",
                   const std::string& orig = "2:5020/1042.5", const std::string& to = "RAVLEN",
                   const std::string& dest = "2:5020/1042") {
  Msg m;
  m.subs = {{2, from}, {3, to}, {6, subject}, {0, orig}, {1, dest}};
  m.text = text;
  m.attr = kTypeNet | kPrivate | kSent;
  return m;
}

struct Files {
  std::string jhr, jdt, jdx;
};

struct Base {
  std::uint32_t base_num = 1;
  std::uint32_t mod_counter = 1;
  std::uint32_t date_created = 1798070400;
  // Must stay 1000 bytes long: with the 24 bytes of fields before it, it fills the 1024 bytes that
  // Build assumes lie ahead of the first message header.
  std::string reserved = std::string(1000, '\0');
  std::vector<Msg> msgs;

  static std::string Header(const Msg& m, std::uint32_t number, std::uint32_t txt_offset) {
    std::string subs;
    // Each subfield is an 8-byte head (id, a zero word, data length) followed by its data, without
    // padding.
    for (const Sub& s : m.subs) subs += U16(s.id) + U16(0) + U32(static_cast<std::uint32_t>(s.data.size())) + s.data;
    std::string h = std::string("JAM\0", 4) + U16(1) + U16(0) +
                    U32(static_cast<std::uint32_t>(static_cast<std::int64_t>(subs.size()) + m.claim_extra));
    h += U32(0) + U32(m.msgid_crc) + U32(m.reply_crc) + U32(0) + U32(0) + U32(0);
    h += U32(m.date_written) + U32(0) + U32(m.date_written) + U32(number) + U32(m.attr) + U32(0);
    // A message without text stores offset 0 rather than the current end of the text file.
    h += U32(m.text.empty() ? 0 : txt_offset) + U32(static_cast<std::uint32_t>(m.text.size())) + U32(kNone) + U32(0);
    return h + subs;
  }

  Files Build() const {
    Files f;
    std::uint32_t active = 0;
    std::string headers;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const Msg& m = msgs[i];
      // Taken before this header is appended, so it is where the header will start. The first is
      // at 1024; if that message is a default Request with a 4-character subject, it takes 76 + 82
      // bytes and the second starts at 1182.
      auto offset = static_cast<std::uint32_t>(1024 + headers.size());
      headers += Header(m, base_num + static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(f.jdt.size()));
      f.jdt += m.text;
      std::string to;
      for (const Sub& s : m.subs) {
        if (s.id == 3) {
          to = s.data;
          break;
        }
      }
      // A hole loses just its index entry: its header and text are still in the files, and later
      // messages keep their numbers.
      f.jdx += m.hole ? U32(kNone) + U32(kNone) : U32(Crc(to)) + U32(offset);
      if (!m.hole && (m.attr & kDeleted) == 0) ++active;
    }
    f.jhr = std::string("JAM\0", 4) + U32(date_created) + U32(mod_counter) + U32(active) + U32(kNone) +
            U32(base_num) + reserved + headers;
    return f;
  }
};

inline void WriteFiles(const std::string& stem, const Files& f) {
  WriteFileBytes(stem + ".jhr", f.jhr);
  WriteFileBytes(stem + ".jdt", f.jdt);
  WriteFileBytes(stem + ".jdx", f.jdx);
  // Files has no member for this fourth file, so it is written empty here and ReadFiles does not
  // return it.
  WriteFileBytes(stem + ".jlr", "");
}

inline Files ReadFiles(const std::string& stem) {
  return {ReadFileBytes(stem + ".jhr"), ReadFileBytes(stem + ".jdt"), ReadFileBytes(stem + ".jdx")};
}

// A message as the files hold it.
struct Stored {
  std::uint32_t number = 0, offset = 0, to_crc = 0;
  std::uint32_t msgid_crc = 0, reply_crc = 0, reply_to = 0, date_written = 0, date_processed = 0, msg_num = 0;
  std::uint32_t attr = 0, txt_offset = 0, txt_len = 0, password_crc = 0;
  std::string fixed;          // the header's fixed part (76 bytes) as stored
  std::size_t sub_bytes = 0;  // the bytes its subfields take (SubfieldLen should say as much)
  std::vector<Sub> subs;
  std::string text;
  std::string Find(std::uint16_t id) const {
    for (const Sub& s : subs) {
      if (s.id == id) return s.data;
    }
    return "<none>";
  }
};

struct Decoded {
  bool ok = false;
  std::string fault;  // why not, when not ok
  std::uint32_t mod_counter = 0, active = 0, base_num = 0, password_crc = 0, date_created = 0;
  std::string reserved;
  std::vector<Stored> live;  // in index order, holes left out
  std::size_t records = 0;
};

inline Decoded Decode(const Files& f) {
  Decoded d;
  if (f.jhr.size() < 1024 || f.jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) {
    d.fault = "the .jhr has no base header";
    return d;
  }
  if (f.jdx.size() % 8 != 0) {
    d.fault = "the .jdx holds " + std::to_string(f.jdx.size()) + " bytes, no whole number of records";
    return d;
  }
  d.date_created = Get32(f.jhr, 4);
  d.mod_counter = Get32(f.jhr, 8);
  d.active = Get32(f.jhr, 12);
  d.password_crc = Get32(f.jhr, 16);
  d.base_num = Get32(f.jhr, 20);
  d.reserved = f.jhr.substr(24, 1000);
  d.records = f.jdx.size() / 8;
  for (std::size_t i = 0; i < d.records; ++i) {
    Stored m;
    m.to_crc = Get32(f.jdx, 8 * i);
    m.offset = Get32(f.jdx, 8 * i + 4);
    if (m.to_crc == kNone && m.offset == kNone) continue;
    m.number = d.base_num + static_cast<std::uint32_t>(i);
    if (m.offset + 76ull > f.jhr.size() || f.jhr.compare(m.offset, 4, std::string("JAM\0", 4)) != 0) {
      d.fault = "index record " + std::to_string(i) + " points at no header (offset " + std::to_string(m.offset) + ")";
      return d;
    }
    m.fixed = f.jhr.substr(m.offset, 76);
    std::uint32_t sublen = Get32(f.jhr, m.offset + 8);
    m.msgid_crc = Get32(f.jhr, m.offset + 16);
    m.reply_crc = Get32(f.jhr, m.offset + 20);
    m.reply_to = Get32(f.jhr, m.offset + 24);
    m.date_written = Get32(f.jhr, m.offset + 36);
    m.date_processed = Get32(f.jhr, m.offset + 44);
    m.msg_num = Get32(f.jhr, m.offset + 48);
    m.attr = Get32(f.jhr, m.offset + 52);
    m.txt_offset = Get32(f.jhr, m.offset + 60);
    m.txt_len = Get32(f.jhr, m.offset + 64);
    m.password_crc = Get32(f.jhr, m.offset + 68);
    // A writer was seen to claim more subfield bytes than the file holds.
    std::size_t end = std::min<std::size_t>(m.offset + 76ull + sublen, f.jhr.size());
    for (std::size_t at = m.offset + 76; at + 8 <= end;) {
      std::uint32_t len = Get32(f.jhr, at + 4);
      if (len > end - at - 8) break;
      m.subs.push_back({Get16(f.jhr, at), f.jhr.substr(at + 8, len)});
      at += 8 + len;
      m.sub_bytes += 8 + len;
    }
    if (m.txt_offset + static_cast<std::uint64_t>(m.txt_len) > f.jdt.size()) {
      d.fault = "the text of message " + std::to_string(m.number) + " lies past the .jdt's end";
      return d;
    }
    m.text = f.jdt.substr(m.txt_offset, m.txt_len);
    if ((m.attr & kDeleted) == 0) d.live.push_back(m);
  }
  d.ok = true;
  return d;
}

}  // namespace ravlen::testing::jamfile

#endif  // RAVLEN_TESTS_TESTING_JAM_FILES_H_
