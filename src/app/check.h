// "Check": a look at a node's setup before a Scan meets its mistakes. It
// reads the configuration and every file a Scan would use (password lists,
// errors list, the four templates, the point segment, the netmail folder),
// changes nothing, writes no log, and prints one line per finding:
//   Error: <file>[:<line>]: <what>     a Scan would stop on it
//   Warning: <file>[:<line>]: <what>   a Scan accepts it, but it is most
//                                      likely not what the sysop meant
// (a finding that concerns no file, such as one about the command line,
// is "Error: <what>" or "Warning: <what>"),
// and a last line "N error(s), M warning(s)".
#ifndef RAVLEN_APP_CHECK_H_
#define RAVLEN_APP_CHECK_H_

#include <string_view>

#include "node/output.h"
#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckErrors = kFatalExitCode;

// Checks the setup that the configuration file names; prints through out
// (quiet applies). Returns kCheckClean, kCheckWarnings or kCheckErrors.
// `apart_hint` is the command line's hint for a path given apart from
// "-Cfg", a warning when there is one.
int RunCheck(const String& config_path, Output& out, platform::Clock& clock,
             std::string_view apart_hint = {});

}  // namespace ravlen

#endif  // RAVLEN_APP_CHECK_H_
