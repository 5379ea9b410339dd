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

struct Configuration {
  FidoAddress MainAddress;       // ADDRESS
  String NetmailPath;            // MAIL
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

// Reads the open configuration file into config and the tables, reading a
// password list on the way. Returns false when the run stopped (a fatal
// error or the syntax error, already printed; out.stopped() is true). A file
// that cannot be read to its end is a fatal stop naming path (the file's
// name as configured) and the reason, taken before its cut line is used.
bool ReadConfiguration(platform::TextReader& file, Configuration& config, AccessTables& tables,
                       Output& out, std::string_view path = {});

}  // namespace ravlen

#endif  // RAVLEN_NODE_CONFIGURATION_H_
