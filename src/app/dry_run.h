// What a dry run ("Scan -N") shows at its end: the change that the point
// segment would get, as a unified diff.
#ifndef RAVLEN_APP_DRY_RUN_H_
#define RAVLEN_APP_DRY_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/output.h"
#include "requests/requests.h"

namespace ravlen {

// The unified diff (three lines of context) that turns the lines `before`
// into `after`, without the two file-name lines; empty when they are equal.
std::vector<std::string> UnifiedDiff(const std::vector<std::string>& before,
                                     const std::vector<std::string>& after);

// Prints the change from the segment file on disk (path) to the lines that
// the run holds now (`held`: nothing when it never read the segment), or
// nothing when the lines are the same. When the segment is `rewritten`, a
// file whose lines do not all end with CR LF is told that they will.
void PrintSegmentChange(Output& out, std::string_view path, const SegmentImage& held,
                        bool rewritten);

}  // namespace ravlen

#endif  // RAVLEN_APP_DRY_RUN_H_
