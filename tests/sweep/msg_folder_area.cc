// The *.MSG folder for the sweeps: one file "<number>.msg" per message, the
// 190-byte header and the text up to its NUL.
#include <memory>
#include <string>
#include <vector>

#include "sweep/area_adapter.h"
#include "testing/request_messages.h"
#include "testing/test_util.h"

namespace ravlen::testing {
namespace {

// The number of a message file name ("12.msg" in any case), or 0.
std::int32_t MessageNumber(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.size() != dot + 4) return 0;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  if (ext != "msg") return 0;
  std::int32_t n = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string Word(std::uint16_t v) { return std::to_string(v); }

// The stored bytes field by field: every byte of the file is in one field,
// so that two messages are equal exactly when their files are.
AreaMessage Decode(std::int32_t number, const std::string& bytes) {
  AreaMessage m;
  m.number = number;
  if (bytes.size() < 190) {
    m.rest = "short: " + bytes;
    return m;
  }
  StoredMsg s = ParseStored(bytes);
  m.from = s.from;
  // The whole field but its trailing NULs: a mark writes " - Done" behind
  // the name, over the NUL that ended it.
  m.to = bytes.substr(36, 36);
  m.to.erase(m.to.find_last_not_of('\0') + 1);
  m.subject = s.subject;
  m.orig = Word(s.orig_net) + "/" + Word(s.orig_node);
  m.dest = Word(s.dest_net) + "/" + Word(s.dest_node);
  m.attributes = s.attribute;
  m.text = s.text;
  std::size_t at = m.text.find("\x01MSGID: ");
  if (at != std::string::npos) m.msgid = m.text.substr(at + 8, m.text.find('\r', at) - at - 8);
  m.dates = bytes.substr(144, 20) + bytes.substr(176, 8);  // the text, then the packed written and arrived
  m.rest = bytes.substr(0, 36) + bytes.substr(72, 72) + bytes.substr(164, 12) + bytes.substr(184, 6) +
           (s.ended ? "ended " + bytes.substr(190 + s.text.size() + 1) : std::string("open"));
  return m;
}

class MsgFolderArea : public AreaAdapter {
 public:
  std::string Name() const override { return "Msg"; }

  std::string ConfigLines(const std::string& folder) const override { return "MAIL " + folder + "\r\n"; }

  void Lay(const std::string& folder, const std::vector<const ScriptMessage*>& messages) const override {
    for (const ScriptMessage* m : messages) {
      WriteFileBytes(folder + "/" + std::to_string(m->number) + ".msg", RequestBytes(m->spec));
    }
  }

  AreaMessage Stored(const ScriptMessage& message) const override {
    return Decode(message.number, RequestBytes(message.spec));
  }

  std::vector<AreaMessage> Read(const std::string& folder, bool, std::vector<std::string>*) const override {
    std::vector<AreaMessage> found;
    for (const std::string& name : ListDirectory(folder)) {
      if (std::int32_t n = MessageNumber(name); n != 0) found.push_back(Decode(n, ReadFileBytes(folder + "/" + name)));
    }
    return found;
  }

  bool IsAreaFile(const std::string& name) const override { return MessageNumber(name) != 0; }
};

const bool kRegistered = RegisterArea(std::make_unique<MsgFolderArea>());

}  // namespace
}  // namespace ravlen::testing
