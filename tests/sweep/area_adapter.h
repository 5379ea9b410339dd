// The sweeps' view of a message area: one adapter per area type lays the
// scripted messages out in that type's own files and reads them back with
// a decoder of the tests' own (never the program's code), so that
// ScriptedNode and every sweep run unchanged on each type.
#ifndef RAVLEN_TESTS_SWEEP_AREA_ADAPTER_H_
#define RAVLEN_TESTS_SWEEP_AREA_ADAPTER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/request_messages.h"

namespace ravlen::testing {

// One message of the script: what another program put into the area.
struct ScriptMessage {
  std::int32_t number = 0;  // its place in the area (the *.MSG file's number)
  RequestSpec spec;         // its fields and text
  bool request = false;     // a request to RAVLEN at the main address
  int change = 0;           // 1.. for the n-th request that changes the segment
  bool late = false;        // written during the run: this run need not see it
  const std::string& from() const { return spec.from; }  // unique in the script
};

// A message as the area holds it, read back field by field. Two reads of an
// unchanged message are equal in every field; a clean run's reply equals
// another clean run's in every field but number, msgid and dates.
struct AreaMessage {
  // The script's number for a message Lay() stored; for one a run added,
  // any number no script message has. It must not change while the message
  // stays: a base that renumbers on deletion derives it from a stable id.
  std::int32_t number = 0;
  std::string from, to, subject;
  std::string orig, dest;        // the addresses as the area's own fields hold them
  std::uint32_t attributes = 0;  // the area's own attribute bits
  std::string text;              // the text as stored (a MSGID line kept where the area keeps it there)
  std::string msgid;             // the MSGID, wherever the area keeps it; "" when none
  std::string dates;             // every stored date, in the adapter's encoding
  std::string rest;              // every other stored byte a run must keep (the adapter's encoding), but
                                 // what follows from where the message sits in the files
  bool operator==(const AreaMessage&) const = default;
};

// An area type for the sweeps. The node's files live in a folder of their
// own; the area is laid in `folder` (node/netmail), which the node makes
// empty before Lay and in which nothing but the area's files may stay after
// a clean run.
//
// A new area type is one class derived from this, in a file of its own in
// tests/sweep, registered there with
//     const bool kRegistered = RegisterArea(std::make_unique<MyArea>());
// and its decoder (in tests/testing when other tests want it too). Nothing
// else changes: every sweep is instantiated over EverySweepCase(), which
// holds every registered area with DELETE YES and DELETE NO. The class must
//   - Name() the type for test names ("Msg", "Jam");
//   - give the configuration lines that point the node at the area
//     (ConfigLines: MAIL and MAILTYPE);
//   - Lay() the messages in the type's own files as another program would
//     write them, each at its number (gaps as the type keeps them);
//   - say what Lay() stores for one message (Stored), read back as Read()
//     would read it;
//   - Read() every live message (not deleted), and note each place where the
//     area is not whole as a line in *faults (a counter that disagrees with
//     what the files hold, a record that points at no message, a file that
//     cannot be decoded). `settled` is false after a disturbed run, when a
//     counter that follows a change in flight may be off by that one
//     change, and true after a clean run, when every counter must be right;
//   - tell its own files apart from anything else left in the folder
//     (IsAreaFile).
// A request that is marked rather than deleted (DELETE NO) must read back
// as the same message with " - Done" behind its To name.
class AreaAdapter {
 public:
  virtual ~AreaAdapter() = default;
  virtual std::string Name() const = 0;
  virtual std::string ConfigLines(const std::string& folder) const = 0;
  virtual void Lay(const std::string& folder, const std::vector<const ScriptMessage*>& messages) const = 0;
  virtual AreaMessage Stored(const ScriptMessage& message) const = 0;
  virtual std::vector<AreaMessage> Read(const std::string& folder, bool settled,
                                        std::vector<std::string>* faults) const = 0;
  virtual bool IsAreaFile(const std::string& name) const = 0;
};

// Adds an area type to every sweep; returns true (for a static initialiser).
bool RegisterArea(std::unique_ptr<AreaAdapter> area);
// The registered type of that name; aborts the test program when there is none.
const AreaAdapter& AreaNamed(std::string_view name);

// One instance of a sweep: an area type, with DELETE YES or DELETE NO.
struct SweepCase {
  const AreaAdapter* area = nullptr;
  bool delete_requests = true;
};
// Every registered area type (in name order), each with both settings.
std::vector<SweepCase> EverySweepCase();
// "MsgDeleted", "JamMarked": the instance's name.
std::string SweepCaseName(const SweepCase& c);
inline void PrintTo(const SweepCase& c, std::ostream* os) { *os << SweepCaseName(c); }
// Names the instances of a sweep:
//   INSTANTIATE_TEST_SUITE_P(Areas, S, ::testing::ValuesIn(EverySweepCase()), SweepCaseNames());
struct SweepCaseNames {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& instance) const {
    return SweepCaseName(instance.param);
  }
};

// The text without its MSGID lines (SOH "MSGID: "), CR-ended lines.
std::string WithoutMsgid(const std::string& text);

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_SWEEP_AREA_ADAPTER_H_
