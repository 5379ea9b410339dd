// Run control: the program's whole run from the banner to the exit code.
#ifndef RAVLEN_APP_RUN_CONTROL_H_
#define RAVLEN_APP_RUN_CONTROL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

inline constexpr int kExitNoChange = 0;
inline constexpr int kExitChanged = 1;

// The program's own directory (up to its last "\" or "/") and "ravlen.cfg".
String ProgramConfigPath(std::string_view program_path);

// The configuration read without "-CFG": ProgramConfigPath when that file
// exists, else "ravlen.cfg" in the system configuration folder.
String DefaultConfigPath(std::string_view program_path, std::string_view system_dir);

// The system configuration folder chosen when the program was built.
std::string_view SystemConfigDir();

// What the standard output shows instead of a run ("--help", "--version").
enum class InfoRequest { kNone, kHelp, kVersion };

struct CommandLine {
  bool ScanRequested = false;   // "SCAN"
  bool CheckRequested = false;  // "CHECK"
  bool DryRun = false;          // "-N"
  bool Quiet = false;           // "-Q"
  InfoRequest Info = InfoRequest::kNone;  // the first "--HELP" or "--VERSION"
  String ConfigPath;            // "-CFG<path>"; preset to the default path
  // The word after a "-CFG" with nothing glued on, as written, when it is
  // none of the words above: most likely the path, given apart.
  std::string ConfigWordApart;
};

// The hint for a path given apart from "-Cfg" (empty when there is none).
std::string ConfigApartHint(const CommandLine& line);

// Reads the parameters (without the program's name), each upper-cased as a
// whole: "SCAN", "CHECK", "-N", "-Q", "--HELP", "--VERSION", or "-CFG"
// followed by a path (a later one wins). Anything else is ignored.
// ConfigPath keeps its value unless "-CFG" is given.
void ParseCommandLine(const std::vector<std::string>& params, CommandLine& line);

// The whole run: banner, command line, then the usage text, the "Check" of
// the node's setup or the "Scan" run (a dry run with "-N"). Returns the exit
// code: 0 (usage, or no change), 1 (the point segment was changed) or 255
// (the run stopped on a fatal error); "Check" ends with 0 (no finding), 1
// (warnings only) or 255 (errors). "--help" and "--version" write the usage
// or the version to `standard_output`, without the banner, and return 0.
int RunRavlen(std::string_view program_path, const std::vector<std::string>& params,
              platform::Console& console, platform::Console& standard_output,
              platform::Clock& clock);
// The same with the process's standard output.
int RunRavlen(std::string_view program_path, const std::vector<std::string>& params,
              platform::Console& console, platform::Clock& clock);
// The same with the program's own path from the platform.
int RunRavlen(const std::vector<std::string>& params, platform::Console& console,
              platform::Clock& clock);

}  // namespace ravlen

#endif  // RAVLEN_APP_RUN_CONTROL_H_
