// Squish message bases for tests, built and decoded byte by byte from the
// format's published layout, with no code of the program: what a test
// writes here is what another Squish tool would have written, and what it
// decodes is what another tool would read. Decode also judges a base whole
// as the tools read it (ok): the header's rules, both chains walked forward
// without a loop or a link outside the frames, every indexed frame a live
// message; and tidy: the back links right, each chain ending where the
// header says, every message frame on the chain indexed and every indexed
// one on it (each counted apart, for a judge that allows what a change cut
// short leaves).
#ifndef RAVLEN_TESTS_TESTING_SQUISH_FILES_H_
#define RAVLEN_TESTS_TESTING_SQUISH_FILES_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/le_bytes.h"
#include "testing/test_util.h"

namespace ravlen::testing::sqfile {

inline constexpr std::uint32_t kPrivate = 0x1, kCrash = 0x2, kRead = 0x4, kSent = 0x8, kInTransit = 0x20,
                               kKillSent = 0x80, kLocal = 0x100, kUid = 0x00020000;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453u;

// The receiver-name hash of the index: h = (h << 4) + lower-cased byte;
// the top nibble g, when set, ORed back in as g and g >> 24; bit 31 clear.
inline std::uint32_t Hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char ch : name) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

using le::Get16;
using le::Get32;
using le::U16;
using le::U32;
inline std::string Field(std::string_view text, std::size_t width) {
  std::string f(text.substr(0, width - 1));
  f.resize(width, '\0');
  return f;
}
inline std::string Cut(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

struct Addr {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const Addr&) const = default;
};
inline std::string Bin(const Addr& a) { return U16(a.zone) + U16(a.net) + U16(a.node) + U16(a.point); }
inline std::string Text(const Addr& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  return a.point != 0 ? s + "." + std::to_string(a.point) : s;
}

// A message as a tosser stores it.
struct Msg {
  std::uint32_t attr = kPrivate | kUid;
  std::string from, to, subject;
  Addr orig, dest;
  std::uint32_t date = 0x4234'5e22;  // 2027-01-02 08:17:40: date word 0x5e22 first, then time 0x4234
  std::string control;  // stored as given (SOH-separated; with or without its NUL)
  std::string text;     // stored as given (CR line ends)
  std::uint32_t slack = 0;  // FrameLen beyond MsgLen
  std::uint32_t reply_to = 0;
  std::string ftsc = "02 Jan 27  08:17:41";
};

// A request to "RAVLEN" from point 5 of 2:5020/1042, as hpt tosses it.
inline Msg Request(const std::string& subject, const std::string& text, const std::string& from = "Joe User",
                   Addr orig = {2, 5020, 1042, 5}, const std::string& to = "RAVLEN", Addr dest = {2, 5020, 1042, 0},
                   const std::string& msgid = "") {
  Msg m;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.orig = orig;
  m.dest = dest;
  m.control = "\x01INTL " + Text({dest.zone, dest.net, dest.node, 0}) + " " +
              Text({orig.zone, orig.net, orig.node, 0});
  if (orig.point != 0) m.control += "\x01" "FMPT " + std::to_string(orig.point);
  if (dest.point != 0) m.control += "\x01TOPT " + std::to_string(dest.point);
  if (!msgid.empty()) m.control += "\x01MSGID: " + msgid;
  m.control += "\x01PID: test";
  m.control += '\0';
  m.text = text;
  return m;
}

struct Files {
  std::string sqd, sqi;
};

struct Base {
  std::vector<Msg> msgs;
  std::uint32_t first_uid = 1;  // the UID of msgs[0]; the ones before were killed long ago
  // Messages killed after all were tossed, in this order (as hpt pack kills
  // them): relinked, index record removed, frame to the end of the free
  // chain.
  std::vector<std::size_t> killed;

  static std::string Body(const Msg& m, std::uint32_t uid) {
    std::string h = U32(m.attr) + Field(m.from, 36) + Field(m.to, 36) + Field(m.subject, 72) + Bin(m.orig) +
                    Bin(m.dest) + U32(m.date) + U32(m.date) + U16(0) + U32(m.reply_to) + std::string(36, '\0') +
                    U32(uid) + Field(m.ftsc, 20);
    return h + m.control + m.text;
  }

  Files Build() const {
    const std::size_t n = msgs.size();
    std::vector<std::uint32_t> offset(n), frame_len(n), msg_len(n);
    std::vector<std::string> body(n);
    std::uint32_t end = 256;
    for (std::size_t i = 0; i < n; ++i) {
      body[i] = Body(msgs[i], first_uid + static_cast<std::uint32_t>(i));
      offset[i] = end;
      msg_len[i] = static_cast<std::uint32_t>(body[i].size());
      frame_len[i] = msg_len[i] + msgs[i].slack;
      end += 28 + frame_len[i];
    }
    std::vector<bool> dead(n, false);
    for (std::size_t k : killed) dead[k] = true;
    // The message chain: the live ones in order; the free chain: the killed
    // in the order of their kills.
    std::vector<std::size_t> live, free = killed;
    for (std::size_t i = 0; i < n; ++i) {
      if (!dead[i]) live.push_back(i);
    }
    std::vector<std::uint32_t> next(n, 0), prev(n, 0);
    auto link = [&](const std::vector<std::size_t>& chain) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        if (j > 0) prev[chain[j]] = offset[chain[j - 1]];
        if (j + 1 < chain.size()) next[chain[j]] = offset[chain[j + 1]];
      }
    };
    link(live);
    link(free);
    Files f;
    const auto count = static_cast<std::uint32_t>(live.size());
    f.sqd = U16(256) + U16(0) + U32(count) + U32(count) + U32(0) + U32(0) +
            U32(first_uid + static_cast<std::uint32_t>(n)) + std::string(80, '\0');
    f.sqd += U32(live.empty() ? 0 : offset[live.front()]) + U32(live.empty() ? 0 : offset[live.back()]);
    f.sqd += U32(free.empty() ? 0 : offset[free.front()]) + U32(free.empty() ? 0 : offset[free.back()]);
    f.sqd += U32(end) + U32(0) + U16(0) + U16(28) + std::string(124, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      f.sqd += U32(kFrameId) + U32(next[i]) + U32(prev[i]) + U32(frame_len[i]);
      if (dead[i]) {
        f.sqd += U32(0) + U32(0) + U16(1) + U16(0);
      } else {
        const std::size_t ctrl = msgs[i].control.size();
        f.sqd += U32(msg_len[i]) + U32(static_cast<std::uint32_t>(ctrl)) + U16(0) + U16(0);
      }
      f.sqd += body[i] + std::string(msgs[i].slack, '\0');
    }
    for (std::size_t i : live) {
      f.sqi += U32(offset[i]) + U32(first_uid + static_cast<std::uint32_t>(i)) +
               U32(Hash(msgs[i].to) | ((msgs[i].attr & kRead) != 0 ? 0x80000000u : 0));
    }
    for (std::size_t k = 0; k < killed.size(); ++k) f.sqi += U32(0) + U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu);
    return f;
  }
};

inline void WriteFiles(const std::string& stem, const Files& f) {
  WriteFileBytes(stem + ".sqd", f.sqd);
  WriteFileBytes(stem + ".sqi", f.sqi);
}

inline Files ReadFiles(const std::string& stem) { return {ReadFileBytes(stem + ".sqd"), ReadFileBytes(stem + ".sqi")}; }

// A message as the files hold it.
struct Stored {
  std::uint32_t number = 0, offset = 0, uid = 0, hash = 0;
  std::uint32_t frame_len = 0, msg_len = 0, ctrl_len = 0;
  std::uint32_t attr = 0, date_written = 0, date_arrived = 0, reply_to = 0, header_uid = 0;
  std::string from, to, subject, ftsc;
  Addr orig, dest;
  std::string control, text;
  // The kludge lines of the control information, without SOH.
  std::vector<std::string> Kludges() const {
    std::vector<std::string> out;
    std::string c = Cut(control);
    std::size_t at = 0;
    while ((at = c.find('\x01', at)) != std::string::npos) {
      std::size_t next = c.find('\x01', at + 1);
      out.push_back(c.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = at + 1;
    }
    return out;
  }
  // The value of a kludge ("MSGID" gives what follows "MSGID: "); "<none>".
  std::string Kludge(const std::string& name) const {
    for (const std::string& k : Kludges()) {
      if (k.rfind(name + ": ", 0) == 0) return k.substr(name.size() + 2);
      if (k.rfind(name + " ", 0) == 0) return k.substr(name.size() + 1);
    }
    return "<none>";
  }
};

struct Decoded {
  bool ok = false;
  bool tidy = true;  // see above; meaningful when ok
  std::string why;   // what is wrong, when not ok
  std::uint32_t num_msg = 0, high_msg = 0, next_uid = 0, end_frame = 0, first_frame = 0, last_frame = 0,
                first_free = 0, last_free = 0;
  std::vector<Stored> live;            // in index order
  std::vector<std::uint32_t> free;     // the free chain's offsets, in chain order
  std::vector<std::uint32_t> chain;    // the message chain's offsets, in chain order
  std::size_t index_records = 0;       // whole records in the .sqi
  std::size_t blanks = 0;              // records within NumMsg with offset 0
  std::size_t bad_hashes = 0;          // index hashes that do not match their names
  // What makes a base untidy, one by one:
  std::size_t unchained = 0;    // indexed frames that the message chain does not reach
  std::size_t unindexed = 0;    // frames on the message chain that no record names
  std::size_t loose_links = 0;  // back links, and the chain's end in the header, not where the walk is
  std::size_t loose_free = 0;   // the same on the free chain
  std::size_t uid_mismatches = 0;  // messages whose header UID is not their record's, or not marked valid
  // The frames lie side by side from the base header to EndFrame, each
  // whole (the next at offset + 28 + FrameLen); what the walk found when not.
  std::string untiled;
};

inline Decoded Decode(const Files& f) {
  Decoded d;
  auto bad = [&d](const std::string& why) {
    d.why = why;
    return d;
  };
  const std::string& s = f.sqd;
  if (s.size() < 256) return bad("short .sqd");
  if (Get16(s, 0) != 256 || Get16(s, 130) != 28) return bad("header sizes");
  d.num_msg = Get32(s, 4);
  d.high_msg = Get32(s, 8);
  d.next_uid = Get32(s, 20);
  d.first_frame = Get32(s, 104);
  d.last_frame = Get32(s, 108);
  d.first_free = Get32(s, 112);
  d.last_free = Get32(s, 116);
  d.end_frame = Get32(s, 120);
  if (d.num_msg != d.high_msg) return bad("NumMsg != HighMsg");
  if (d.end_frame < 256 || d.end_frame > s.size()) return bad("EndFrame");
  d.index_records = f.sqi.size() / 12;
  if (d.index_records < d.num_msg) return bad("short .sqi");
  auto frame_ok = [&](std::uint32_t at) { return at >= 256 && at + 28ull <= d.end_frame && Get32(s, at) == kFrameId; };
  // Both chains, each walked forward with its back links checked.
  auto walk = [&](std::uint32_t first, std::uint32_t last, std::uint16_t type, std::vector<std::uint32_t>* out) {
    std::size_t& loose = type == 0 ? d.loose_links : d.loose_free;
    std::set<std::uint32_t> seen;
    std::uint32_t prev = 0;
    for (std::uint32_t at = first; at != 0; at = Get32(s, at + 4)) {
      // The header's last frame linked to a frame at EndFrame or past it:
      // a frame appended and linked before the header counted it. The
      // chain ends at the last frame, and the next frame added there
      // overwrites it.
      if (prev != 0 && prev == last && at >= d.end_frame) {
        ++loose;
        break;
      }
      if (!frame_ok(at) || !seen.insert(at).second) return false;
      if (Get16(s, at + 24) != type) return false;
      if (at + 28ull + Get32(s, at + 12) > d.end_frame) return false;
      if (Get32(s, at + 8) != prev) ++loose;
      out->push_back(at);
      prev = at;
    }
    if (prev != last) ++loose;
    return true;
  };
  if (!walk(d.first_frame, d.last_frame, 0, &d.chain)) return bad("message chain");
  if (!walk(d.first_free, d.last_free, 1, &d.free)) return bad("free chain");
  std::set<std::uint32_t> on_chain(d.chain.begin(), d.chain.end());
  std::uint32_t last_uid = 0;
  for (std::uint32_t i = 0; i < d.num_msg; ++i) {
    Stored m;
    m.number = i + 1;
    m.offset = Get32(f.sqi, 12 * i);
    m.uid = Get32(f.sqi, 12 * i + 4);
    m.hash = Get32(f.sqi, 12 * i + 8);
    // A blank record within the count is a message being written (or one
    // whose kill stopped half way): every reader skips it.
    if (m.offset == 0) {
      ++d.blanks;
      continue;
    }
    if (on_chain.erase(m.offset) != 1) ++d.unchained;
    if (!frame_ok(m.offset) || Get16(s, m.offset + 24) != 0) return bad("index record " + std::to_string(i + 1));
    if (i > 0 && m.uid <= last_uid) return bad("UIDs out of order");
    last_uid = m.uid;
    const std::uint32_t at = m.offset;
    m.frame_len = Get32(s, at + 12);
    m.msg_len = Get32(s, at + 16);
    m.ctrl_len = Get32(s, at + 20);
    if (m.msg_len < 238 || m.msg_len > m.frame_len || m.ctrl_len > m.msg_len - 238) return bad("frame lengths");
    const std::size_t b = at + 28;
    m.attr = Get32(s, b);
    m.from = Cut(s.substr(b + 4, 36));
    m.to = Cut(s.substr(b + 40, 36));
    m.subject = Cut(s.substr(b + 76, 72));
    m.orig = {Get16(s, b + 148), Get16(s, b + 150), Get16(s, b + 152), Get16(s, b + 154)};
    m.dest = {Get16(s, b + 156), Get16(s, b + 158), Get16(s, b + 160), Get16(s, b + 162)};
    m.date_written = Get32(s, b + 164);
    m.date_arrived = Get32(s, b + 168);
    m.reply_to = Get32(s, b + 174);
    m.header_uid = Get32(s, b + 214);
    m.ftsc = Cut(s.substr(b + 218, 20));
    if (m.header_uid != m.uid || (m.attr & kUid) == 0) ++d.uid_mismatches;
    m.control = s.substr(b + 238, m.ctrl_len);
    m.text = s.substr(b + 238 + m.ctrl_len, m.msg_len - 238 - m.ctrl_len);
    // The hash is a filter: one that does not match its name is counted.
    if (m.hash != (Hash(m.to) | ((m.attr & kRead) != 0 ? 0x80000000u : 0))) ++d.bad_hashes;
    d.live.push_back(m);
  }
  d.unindexed = on_chain.size();
  d.tidy = d.unchained + d.unindexed + d.loose_links + d.loose_free == 0;
  for (std::uint32_t at = 256; at < d.end_frame && d.untiled.empty();) {
    if (at + 28ull > d.end_frame || Get32(s, at) != kFrameId) {
      d.untiled = "no frame at " + std::to_string(at);
    } else if (at + 28ull + Get32(s, at + 12) > d.end_frame) {
      d.untiled = "the frame at " + std::to_string(at) + " reaches past EndFrame";
    } else {
      at += 28 + Get32(s, at + 12);
    }
  }
  if (d.num_msg > 0 && d.next_uid <= last_uid) return bad("NextUid");
  d.ok = true;
  return d;
}

}  // namespace ravlen::testing::sqfile

#endif  // RAVLEN_TESTS_TESTING_SQUISH_FILES_H_
