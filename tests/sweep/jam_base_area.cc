// The JAM base for the sweeps: netmail.jhr, .jdt, .jdx and .jlr in the
// folder, laid and decoded by testing/jam_files.h (no code of the program).
// Message n of the script is the base's number n + kBaseNum - 1 (its index
// record n - 1); a gap in the script's numbers is a hole in the index, as a
// deletion leaves it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sweep/area_adapter.h"
#include "testing/jam_files.h"
#include "testing/request_messages.h"
#include "testing/test_util.h"

namespace ravlen::testing {
namespace {

constexpr std::uint32_t kBaseNum = 3;

// ActiveMsgs is held against the live messages after every trial.
constexpr bool kActiveMsgsChecked = true;

std::string Addr(const FidoAddress& a) {
  std::string s = Address3D(a);
  return a.Point != 0 ? s + "." + std::to_string(a.Point) : s;
}

// The message as a tosser stores it: names, addresses and MSGID in
// subfields, the text without kludge lines.
jamfile::Msg AsJam(const RequestSpec& spec) {
  jamfile::Msg m = jamfile::Request(spec.subject, spec.body, spec.from, Addr(spec.orig), spec.to, Addr(spec.dest));
  if (!spec.msgid.empty()) {
    m.subs.push_back({4, spec.msgid});
    m.msgid_crc = jamfile::Crc(spec.msgid);
  }
  return m;
}

std::string Field(const jamfile::Stored& s, std::uint16_t id) {
  std::string value = s.Find(id);
  return value == "<none>" ? "" : value;
}

// Zeroes the bytes [at, at + 4) of the fixed header.
void Blank(std::string* fixed, std::size_t at) { fixed->replace(at, 4, 4, '\0'); }

AreaMessage FromStored(const jamfile::Stored& s, std::uint32_t base_num) {
  AreaMessage m;
  m.number = static_cast<std::int32_t>(s.number - base_num + 1);
  m.from = Field(s, 2);
  m.to = Field(s, 3);
  m.subject = Field(s, 6);
  m.orig = Field(s, 0);
  m.dest = Field(s, 1);
  m.attributes = s.attr;
  m.text = s.text;
  m.msgid = Field(s, 4);
  m.dates = s.fixed.substr(36, 12);  // DateWritten, DateReceived, DateProcessed
  // The fixed part but what follows from where the message sits (MsgNum,
  // TxtOffset), from its subfields' lengths (SubfieldLen) and from its
  // MSGID (MsgIdCRC), which Read checks; then every subfield, To and MSGID
  // by kind only.
  std::string fixed = s.fixed;
  for (std::size_t at : {8u, 16u, 36u, 40u, 44u, 48u, 60u}) Blank(&fixed, at);
  m.rest = fixed;
  for (const jamfile::Sub& sub : s.subs) {
    m.rest += "|" + std::to_string(sub.id) + ":" + (sub.id == 3 || sub.id == 4 ? "" : sub.data);
  }
  return m;
}

class JamBaseArea : public AreaAdapter {
 public:
  std::string Name() const override { return "Jam"; }

  std::string ConfigLines(const std::string& folder) const override {
    return "MAIL " + Stem(folder) + "\r\nMAILTYPE JAM\r\n";
  }

  void Lay(const std::string& folder, const std::vector<const ScriptMessage*>& messages) const override {
    std::vector<const ScriptMessage*> sorted = messages;
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->number < b->number; });
    jamfile::Base base;
    base.base_num = kBaseNum;
    for (const ScriptMessage* m : sorted) {
      while (base.msgs.size() + 1 < static_cast<std::size_t>(m->number)) {
        jamfile::Msg hole;
        hole.hole = true;
        hole.attr |= jamfile::kDeleted;
        base.msgs.push_back(hole);
      }
      base.msgs.push_back(AsJam(m->spec));
    }
    jamfile::WriteFiles(Stem(folder), base.Build());
  }

  AreaMessage Stored(const ScriptMessage& message) const override {
    jamfile::Base base;
    base.base_num = kBaseNum + static_cast<std::uint32_t>(message.number) - 1;
    base.msgs.push_back(AsJam(message.spec));
    jamfile::Decoded d = jamfile::Decode(base.Build());
    return FromStored(d.live.at(0), kBaseNum);
  }

  std::vector<AreaMessage> Read(const std::string& folder, bool settled,
                                std::vector<std::string>* faults) const override {
    std::vector<AreaMessage> found;
    jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(Stem(folder)));
    if (!d.ok) {
      faults->push_back("the JAM base does not decode: " + d.fault);
      return found;
    }
    if (d.base_num != kBaseNum) faults->push_back("BaseMsgNum is " + std::to_string(d.base_num));
    for (const jamfile::Stored& s : d.live) {
      const std::string which =
          "message " + std::to_string(s.number - d.base_num + 1) + " (number " + std::to_string(s.number) + "): ";
      if (s.to_crc != jamfile::Crc(s.Find(3))) faults->push_back(which + "its index record's CRC is not its To name's");
      if (s.msg_num != s.number) faults->push_back(which + "its header says MsgNum " + std::to_string(s.msg_num));
      std::string msgid = Field(s, 4);
      if (s.msgid_crc != (msgid.empty() ? jamfile::kNone : jamfile::Crc(msgid))) {
        faults->push_back(which + "MsgIdCRC is not its MSGID's");
      }
      if (jamfile::Get32(s.fixed, 8) != s.sub_bytes) {
        faults->push_back(which + "SubfieldLen " + std::to_string(jamfile::Get32(s.fixed, 8)) + " for " +
                          std::to_string(s.sub_bytes) + " bytes of subfields");
      }
      found.push_back(FromStored(s, d.base_num));
    }
    // A run stopped between a change and the counters' update leaves them
    // one off; the run after it must set them right.
    const auto live = static_cast<std::int64_t>(d.live.size());
    const std::int64_t off = static_cast<std::int64_t>(d.active) - live;
    if (kActiveMsgsChecked && (settled ? off != 0 : off < -1 || off > 1)) {
      faults->push_back("ActiveMsgs is " + std::to_string(d.active) + " for " + std::to_string(live) +
                        " live messages");
    }
    return found;
  }

  bool IsAreaFile(const std::string& name) const override {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      if (name == std::string("netmail") + ext) return true;
    }
    return false;
  }

 private:
  static std::string Stem(const std::string& folder) { return folder + "/netmail"; }
};

const bool kRegistered = RegisterArea(std::make_unique<JamBaseArea>());

}  // namespace
}  // namespace ravlen::testing
