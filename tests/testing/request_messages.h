// Request messages as another program stores them, and a reader for the
// messages the program leaves in the area.
#ifndef RAVLEN_TESTS_TESTING_REQUEST_MESSAGES_H_
#define RAVLEN_TESTS_TESTING_REQUEST_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "testing/msg_fixture.h"
#include "support/fido_address.h"

namespace ravlen::testing {

// A request to "RAVLEN" at 2:5020/1042 from point 5 of that node, unless
// the test says otherwise.
struct RequestSpec {
  std::string from = "Joe User";
  std::string to = "RAVLEN";
  std::string subject;
  FidoAddress orig{2, 5020, 1042, 5};
  FidoAddress dest{2, 5020, 1042, 0};
  bool intl = true;   // an INTL line carries the zones
  std::string msgid;  // a MSGID line "SOH MSGID: " + this, when not empty
  std::string body;   // the text after the kludge lines
};

inline std::string Address3D(const FidoAddress& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
}

inline std::string RequestBytes(const RequestSpec& r) {
  MsgFields f;
  f.from = r.from;
  f.to = r.to;
  f.subject = r.subject;
  f.dest_net = r.dest.Net;
  f.dest_node = r.dest.Node;
  f.orig_net = r.orig.Net;
  f.orig_node = r.orig.Node;
  std::string text;
  if (r.intl) text += "\x01INTL " + Address3D(r.dest) + " " + Address3D(r.orig) + "\r";
  if (r.orig.Point != 0) text += "\x01" "FMPT " + std::to_string(r.orig.Point) + "\r";
  if (r.dest.Point != 0) text += "\x01TOPT " + std::to_string(r.dest.Point) + "\r";
  if (!r.msgid.empty()) text += "\x01MSGID: " + r.msgid + "\r";
  text += r.body;
  return Msg(f, text);
}

// A stored message read back field by field.
struct StoredMsg {
  std::string from, to, subject, date_time;
  std::uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t reply_to = 0, attribute = 0, next_reply = 0, cost = 0, times_read = 0;
  std::string text;  // from offset 190 to the first NUL
  bool ended = false;  // the text is ended by a NUL
};

inline std::string CString(std::string_view bytes, std::size_t offset, std::size_t width) {
  std::string_view field = bytes.substr(offset, width);
  return std::string(field.substr(0, field.find('\0')));
}

inline StoredMsg ParseStored(std::string_view bytes) {
  StoredMsg m;
  if (bytes.size() < 190) return m;
  m.from = CString(bytes, 0, 36);
  m.to = CString(bytes, 36, 36);
  m.subject = CString(bytes, 72, 72);
  m.date_time = CString(bytes, 144, 20);
  m.times_read = WordAt(bytes, 164);
  m.dest_node = WordAt(bytes, 166);
  m.orig_node = WordAt(bytes, 168);
  m.cost = WordAt(bytes, 170);
  m.orig_net = WordAt(bytes, 172);
  m.dest_net = WordAt(bytes, 174);
  m.reply_to = WordAt(bytes, 184);
  m.attribute = WordAt(bytes, 186);
  m.next_reply = WordAt(bytes, 188);
  std::string_view text = bytes.substr(190);
  std::size_t nul = text.find('\0');
  m.ended = nul != std::string_view::npos;
  m.text = std::string(text.substr(0, nul));
  return m;
}

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_REQUEST_MESSAGES_H_
