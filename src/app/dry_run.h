// What a dry run ("Scan -N") shows at its end: the change that the point
// segment would get, as a unified diff.
#ifndef RAVLEN_APP_DRY_RUN_H_
#define RAVLEN_APP_DRY_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/output.h"
#include "platform/platform.h"

namespace ravlen {

// The unified diff (three lines of context) that turns the lines `before`
// into `after`, without the two file-name lines; empty when they are equal.
std::vector<std::string> UnifiedDiff(const std::vector<std::string>& before,
                                     const std::vector<std::string>& after);

// Prints the change from the segment file on disk (path) to the text that
// `segment` holds now, or nothing when the lines are the same. `segment` is
// read from its start and left there. When the segment is `rewritten`, a
// file whose lines do not all end with CR LF is told that they will.
void PrintSegmentChange(Output& out, std::string_view path, platform::TextReader& segment,
                        bool rewritten);

}  // namespace ravlen

#endif  // RAVLEN_APP_DRY_RUN_H_
