// The Squish base for the sweeps: netmail.sqd and netmail.sqi in the
// folder, laid and decoded by testing/squish_files.h (no code of the
// program). The base renumbers its messages when one is killed, so an area
// message's number comes from its UID: message n of the script has the UID
// kFirstUid + n. The base starts with a message killed long ago (UID
// kFirstUid, its frame the first free one), and a gap in the script's
// numbers is a killed message too, so that the free chain is there from the
// start; some frames have room beyond their message, as reused frames do.
//
// After a clean run smapi_list (hpt's own message-base library) reads the
// base too, every kHptEvery-th time, where RAVLEN_HPT_PREFIX names a prefix
// in which it is built.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sweep/area_adapter.h"
#include "testing/request_messages.h"
#include "testing/squish_files.h"
#include "testing/test_util.h"

namespace ravlen::testing {
namespace {

constexpr std::uint32_t kFirstUid = 40;
constexpr int kHptEvery = 16;

sqfile::Addr Bin(const FidoAddress& a) { return {a.Zone, a.Net, a.Node, a.Point}; }

// The message as a tosser stores it: the addresses in the header, the
// kludges in the control information, the text behind them.
sqfile::Msg AsSquish(const RequestSpec& spec) {
  return sqfile::Request(spec.subject, spec.body, spec.from, Bin(spec.orig), spec.to, Bin(spec.dest), spec.msgid);
}

// What a message killed long ago left.
sqfile::Msg Killed() { return sqfile::Request("old", "Long gone.\r", "Old Mail", {2, 5020, 1042, 0}, "Sysop"); }

std::string Bytes(const std::string& s, std::size_t at, std::size_t n) { return s.substr(at, n); }

// The fields, every byte of the message header and of the control
// information in one of them, but what follows from where the message sits
// (its UID, which gives the number, and the frame's room).
AreaMessage FromStored(const sqfile::Stored& s, const std::string& header) {
  AreaMessage m;
  m.number = static_cast<std::int32_t>(s.uid - kFirstUid);
  m.from = s.from;
  // The whole field but its trailing NULs: a mark writes " - Done" behind
  // the name.
  m.to = Bytes(header, 40, 36);
  m.to.erase(m.to.find_last_not_of('\0') + 1);
  m.subject = s.subject;
  m.orig = sqfile::Text(s.orig) + "." + std::to_string(s.orig.point);
  m.dest = sqfile::Text(s.dest) + "." + std::to_string(s.dest.point);
  m.attributes = s.attr;
  // The kludges as lines, then the text.
  for (const std::string& k : s.Kludges()) m.text += "\x01" + k + "\r";
  m.text += s.text;
  m.msgid = s.Kludge("MSGID");
  if (m.msgid == "<none>") m.msgid.clear();
  m.dates = Bytes(header, 164, 8) + Bytes(header, 218, 20);  // written, arrived, the FTS-0001 text
  const std::size_t nul = s.control.find('\0');
  m.rest = Bytes(header, 4, 36) + Bytes(header, 76, 72) + Bytes(header, 172, 42) + "|" +
           (nul == std::string::npos ? std::string("open") : "ended " + s.control.substr(nul + 1));
  return m;
}

std::string HeaderOf(const sqfile::Files& f, const sqfile::Stored& s) { return f.sqd.substr(s.offset + 28, 238); }

// A field as smapi_list writes it.
std::string Listed(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += c < 0x20 || c == '\\' || c >= 0x7f ? std::string(hex) : std::string(1, ch);
  }
  return out;
}

// Runs smapi_list on the base: "" when it reads the messages we do, in
// their order, each by its UID, sender and receiver; else what it said.
// smapi reads a message after the one before it along the frame chain, so
// this judges the chain against the index as the base's tools see them.
std::string HptVerdict(const std::string& stem, const std::vector<sqfile::Stored>& live) {
  static int reads = 0;
  const char* prefix = std::getenv("RAVLEN_HPT_PREFIX");
  if (prefix == nullptr || *prefix == '\0') return "";
  const std::string lister = std::string(prefix) + "/bin/smapi_list";
  if (!PathExists(lister)) {
    if (reads++ == 0) {
      std::fprintf(stderr, "smapi_list is not built in %s: the Squish base is judged by the tests' decoder alone\n",
                   prefix);
    }
    return "";
  }
  if (reads++ % kHptEvery != 0) return "";
  RunResult r = RunProgram(lister, {"squish", stem});
  std::string want, got;
  for (const sqfile::Stored& m : live) {
    want += "uid=" + std::to_string(m.uid) + " from=" + Listed(m.from) + " to=" + Listed(m.to) + "\n";
  }
  for (std::size_t at = r.out.find("\nmsg\t"); at != std::string::npos; at = r.out.find("\nmsg\t", at + 1)) {
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    auto field = [&line](const std::string& key) {
      std::size_t from = line.find("\t" + key + "=");
      if (from == std::string::npos) return std::string("?");
      from += key.size() + 2;
      return line.substr(from, line.find('\t', from) - from);
    };
    got += "uid=" + field("uid") + " from=" + field("from") + " to=" + field("to") + "\n";
  }
  if (r.exit_code == 0 && got == want) return "";
  return "smapi_list (exit " + std::to_string(r.exit_code) + ") reads\n" + got + "for\n" + want + r.err;
}

class SquishBaseArea : public AreaAdapter {
 public:
  std::string Name() const override { return "Squish"; }

  std::string ConfigLines(const std::string& folder) const override {
    return "MAIL " + Stem(folder) + "\r\nMAILTYPE SQUISH\r\n";
  }

  void Lay(const std::string& folder, const std::vector<const ScriptMessage*>& messages) const override {
    std::vector<const ScriptMessage*> at;
    for (const ScriptMessage* m : messages) {
      const auto n = static_cast<std::size_t>(m->number);
      if (at.size() <= n) at.resize(n + 1, nullptr);
      at[n] = m;
    }
    sqfile::Base base;
    base.first_uid = kFirstUid;
    for (std::size_t n = 0; n < at.size(); ++n) {
      if (at[n] == nullptr) {
        base.killed.push_back(base.msgs.size());
        base.msgs.push_back(Killed());
      } else {
        base.msgs.push_back(AsSquish(at[n]->spec));
        if (n % 3 == 2) base.msgs.back().slack = 24;
      }
    }
    sqfile::WriteFiles(Stem(folder), base.Build());
  }

  AreaMessage Stored(const ScriptMessage& message) const override {
    sqfile::Base base;
    base.first_uid = kFirstUid + static_cast<std::uint32_t>(message.number);
    base.msgs.push_back(AsSquish(message.spec));
    const sqfile::Files f = base.Build();
    const sqfile::Decoded d = sqfile::Decode(f);
    return FromStored(d.live.at(0), HeaderOf(f, d.live.at(0)));
  }

  std::vector<AreaMessage> Read(const std::string& folder, bool settled,
                                std::vector<std::string>* faults) const override {
    std::vector<AreaMessage> found;
    const sqfile::Files f = sqfile::ReadFiles(Stem(folder));
    const sqfile::Decoded d = sqfile::Decode(f);
    if (!d.ok) {
      faults->push_back("the Squish base does not decode: " + d.why);
      return found;
    }
    for (const sqfile::Stored& s : d.live) found.push_back(FromStored(s, HeaderOf(f, s)));
    auto count = [&](std::size_t n, std::size_t allowed, const std::string& what) {
      if (n > allowed) faults->push_back(std::to_string(n) + " " + what);
    };
    // A change stopped half way leaves one of these; the run after it must
    // set the counters right.
    const std::size_t off_by = settled ? 0 : 1;
    count(d.blanks, off_by, "blank index records within NumMsg " + std::to_string(d.num_msg));
    count(d.bad_hashes, off_by, "index records whose hash is not their To name's");
    count(d.uid_mismatches, 0, "messages whose header UID is not their index record's");
    // The base's tools read the messages in turn along the chain: a frame
    // on it that no record names would be read as the next message, and an
    // indexed one off it would be passed by (a deletion's first step leaves
    // its request so, which the next run deletes again).
    count(d.unchained, off_by, "indexed messages that the message chain does not reach");
    count(d.unindexed, off_by, "frames on the message chain that no index record names");
    count(d.loose_links, off_by, "back links or chain ends of the message chain not where its walk is");
    // Room that a change cut short left beside the free chain is no
    // message: one such loose end may stay until the next deletion.
    count(d.loose_free, 1, "back links or chain ends of the free chain not where its walk is");
    if (!d.untiled.empty()) faults->push_back("the frames do not lie side by side: " + d.untiled);
    if (settled) {
      if (std::string hpt = HptVerdict(Stem(folder), d.live); !hpt.empty()) faults->push_back(hpt);
    }
    return found;
  }

  bool IsAreaFile(const std::string& name) const override {
    return name == "netmail.sqd" || name == "netmail.sqi" || name == "netmail.sql";
  }

 private:
  static std::string Stem(const std::string& folder) { return folder + "/netmail"; }
};

const bool kRegistered = RegisterArea(std::make_unique<SquishBaseArea>());

}  // namespace
}  // namespace ravlen::testing
