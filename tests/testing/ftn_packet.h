// Type 2+ packets (FSC-0039) written and read byte by byte, with no code of
// the program: what a point sends to its node, and what a tosser packs for
// the point.
#ifndef RAVLEN_TESTS_TESTING_FTN_PACKET_H_
#define RAVLEN_TESTS_TESTING_FTN_PACKET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen::testing::packet {

struct PackedMessage {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attr = 0;
  std::string to, from, subject, text;
};

struct Packet {
  std::uint16_t orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
  std::uint16_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  std::vector<PackedMessage> messages;
  bool complete = false;  // the header, every message and the end mark were read
};

inline std::uint16_t Word(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

inline bool TakeZeroEnded(const std::string& b, std::size_t& at, std::string& out) {
  std::size_t end = b.find('\0', at);
  if (end == std::string::npos) return false;
  out = b.substr(at, end - at);
  at = end + 1;
  return true;
}

inline Packet ReadPacket(const std::string& path) {
  const std::string b = ReadFileBytes(path);
  Packet p;
  if (b.size() < 58 || Word(b, 18) != 2) return p;
  p.orig_node = Word(b, 0);
  p.dest_node = Word(b, 2);
  p.orig_net = Word(b, 20);
  p.dest_net = Word(b, 22);
  p.orig_zone = Word(b, 46);
  p.dest_zone = Word(b, 48);
  p.orig_point = Word(b, 50);
  p.dest_point = Word(b, 52);
  std::size_t at = 58;
  while (at + 2 <= b.size() && Word(b, at) == 2) {
    if (at + 34 > b.size()) return p;
    PackedMessage m;
    m.orig_node = Word(b, at + 2);
    m.dest_node = Word(b, at + 4);
    m.orig_net = Word(b, at + 6);
    m.dest_net = Word(b, at + 8);
    m.attr = Word(b, at + 10);
    at += 14 + 20;  // the fixed fields and the date text
    if (!TakeZeroEnded(b, at, m.to) || !TakeZeroEnded(b, at, m.from) ||
        !TakeZeroEnded(b, at, m.subject) || !TakeZeroEnded(b, at, m.text)) {
      return p;
    }
    p.messages.push_back(m);
  }
  p.complete = at + 2 == b.size() && Word(b, at) == 0;
  return p;
}

// The kludge line of a message text that begins with SOH and the word, or empty.
inline std::string Kludge(const std::string& text, const std::string& word) {
  std::size_t at = text.find("\x01" + word);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\r', at) - at);
}

// A netmail from a point of a node to a name at the node itself.
struct PointNetmail {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string from, to, subject;
  std::string msgid_serial;  // eight hex digits
  std::string text;          // lines ended by CR
};

inline void PutWord(std::string& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}

// The packet the point's mailer would send: a type 2+ header from the point
// (its net -1 and the real net in AuxNet, as FSC-0048 has it; zone and point
// in the 2+ fields), one packed message with INTL, FMPT and MSGID lines, and
// the end mark.
inline std::string PointPacket(const PointNetmail& m) {
  std::string b;
  for (unsigned v : {unsigned{m.node}, unsigned{m.node}, 2027u, 0u, 2u, 8u, 17u, 41u, 0u, 2u, 0xffffu,
                     unsigned{m.net}}) {
    PutWord(b, v);  // nodes, date (month from 0), baud, type, nets
  }
  b.append(2, '\0');                     // product code, revision
  b.append(8, '\0');                     // no password
  PutWord(b, m.zone);                    // zones (FSC-0039's copies)
  PutWord(b, m.zone);
  PutWord(b, m.net);                     // AuxNet: the point's real net
  PutWord(b, 0x0100);                    // capability word, byte-swapped copy
  b.append(2, '\0');                     // product code high, revision minor
  PutWord(b, 0x0001);                    // capability word: type 2+
  PutWord(b, m.zone);
  PutWord(b, m.zone);
  PutWord(b, m.point);
  PutWord(b, 0);
  b.append(4, '\0');                     // product data
  for (unsigned v : {2u, unsigned{m.node}, unsigned{m.node}, unsigned{m.net}, unsigned{m.net}, 0x0001u, 0u}) {
    PutWord(b, v);  // packed message: type, nodes, nets, Private, cost
  }
  b.append("02 Jan 27  08:17:41", 19);
  b.push_back('\0');
  const std::string node = std::to_string(m.zone) + ":" + std::to_string(m.net) + "/" + std::to_string(m.node);
  b += m.to + '\0' + m.from + '\0' + m.subject + '\0';
  b += "\x01INTL " + node + " " + node + "\r\x01" "FMPT " + std::to_string(m.point) + "\r\x01MSGID: " + node + "." +
       std::to_string(m.point) + " " + m.msgid_serial + "\r" + m.text + '\0';
  PutWord(b, 0);
  return b;
}

}  // namespace ravlen::testing::packet

#endif  // RAVLEN_TESTS_TESTING_FTN_PACKET_H_
