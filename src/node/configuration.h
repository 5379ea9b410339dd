// The configuration file: twenty keywords, read once from top to bottom.
#ifndef RAVLEN_NODE_CONFIGURATION_H_
#define RAVLEN_NODE_CONFIGURATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "node/access_tables.h"
#include "node/output.h"
#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

// What the MAIL path names: a folder of *.MSG files, or a JAM or Squish base
// (the path of its files without their extensions).
enum class NetmailType { kMsg, kJam, kSquish };

struct Configuration {
  FidoAddress MainAddress;       // ADDRESS
  std::string NetmailPath;       // MAIL, whole: any path the system takes
  NetmailType MailType = NetmailType::kMsg;  // MAILTYPE
  String PointSegmentPath;       // PNTSEG
  String GoodTemplate;           // GOODTEMPLATE
  String BadTemplate;            // BADTEMPLATE
  String DeleteTemplate;         // DELETETEMPLATE
  String HelpTemplate;           // HELPTEMPLATE
  String ErrorsListPath;         // ERRORSLIST
  String TemplatePath;           // TEMPLATE_PATH
  String PhonePrefix;            // PHONE
  std::int16_t PhoneDigits = 0;  // PHONENUM
  String LogPath;                // LOG
  bool KillSent = true;          // KILLSENT
  bool UpdateAtEnd = false;      // UPDATEEND
  bool DeleteRequests = true;    // DELETE
};

// The identifier of the netmail area (msgbase/msg_area_opener.h): the type
// letter, then the MAIL path.
std::string NetmailAreaId(const Configuration& config);
// The folder that holds the netmail area: the MAIL path itself for *.MSG,
// the folder of the base's files for JAM and Squish ("." for the current
// folder).
std::string NetmailFolder(const Configuration& config);

// Told what the reading meets, for a check of the node's setup. With an
// observer the reading never stops: a condition that would stop the run is
// told to it (nothing is printed) and the reading goes on with the next
// line, the setting keeping the value it had. Lines count from 1.
class ConfigObserver {
 public:
  virtual ~ConfigObserver() = default;
  // A fatal error met in the configuration's line; `what` is the value
  // that was wrong.
  virtual void Stop(std::uint32_t line, FatalError error, std::string_view what) = 0;
  // A fatal error about a file met at the configuration's line: the
  // configuration itself, or a password list that the line names.
  // `file_line` is the file's own line at which a read error cut it, or 0
  // when it could not be opened.
  virtual void FileStop(std::uint32_t line, FatalError error, std::uint32_t file_line,
                        const platform::Status& failure) = 0;
  // Another stop at the configuration's line, told as a run would print it:
  // the line is no keyword line, or a table is full.
  virtual void Refused(std::uint32_t line, std::string_view what) = 0;
  // A word inserted into the FLAGS table (rule < 0) or into the implied
  // flags of the IMPLIES rule with that index; stored or not.
  virtual void FlagWord(int rule, std::string_view word, std::uint32_t line, bool stored) = 0;
  // The password table took a password for the point from the line of the
  // configuration (list empty) or of the password list named `list`.
  virtual void Password(std::string_view list, std::uint32_t line, std::uint16_t point) = 0;
  // The same line gave a password for a point that had one already: a
  // PASSWORD line replaces it (replaced true), a password list's line is
  // passed over and the earlier password stays.
  virtual void PasswordAgain(std::string_view list, std::uint32_t line, std::uint16_t point,
                             bool replaced) = 0;
  // The keyword of the configuration's line (upper case, as held).
  virtual void Keyword(std::string_view keyword, std::uint32_t line) = 0;
  // A line of the password list `list` that gives no password: its first
  // word is no address (other_node false), or the address of another node
  // than main_address's, ADDRESS as read by then (other_node true).
  virtual void PasswordSkipped(std::string_view list, std::uint32_t line, std::string_view word,
                               bool other_node, const FidoAddress& main_address) = 0;
};

// What the value of the keyword (upper case) names, for the findings about
// it: "the netmail folder", "the errors list"; empty for a setting or a word
// that is no keyword.
std::string_view KeywordNames(std::string_view keyword);

// Reads the open configuration file into config and the tables, reading a
// password list on the way. Returns false when the run stopped (a fatal
// error or the syntax error, already printed; out.stopped() is true); with
// an observer it returns true. A file that cannot be read to its end is a
// fatal stop naming path (the file's name as configured) and the reason,
// taken before its cut line is used.
[[nodiscard]] bool ReadConfiguration(platform::TextReader& file, Configuration& config, AccessTables& tables,
                       Output& out, std::string_view path = {}, ConfigObserver* observer = nullptr);

}  // namespace ravlen

#endif  // RAVLEN_NODE_CONFIGURATION_H_
