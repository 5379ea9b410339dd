/*
 * Keeps the registry of area adapters and expands it into the sweep's test cases, with one helper
 * that strips an identifier line from message text.
 */
#include "sweep/area_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ravlen::testing {

namespace {

// A static inside a function is built on first use, so adapters may register during static
// initialization in any order.
std::vector<std::unique_ptr<AreaAdapter>>& Areas() {
  static std::vector<std::unique_ptr<AreaAdapter>> areas;
  return areas;
}

}  // namespace

bool RegisterArea(std::unique_ptr<AreaAdapter> area) {
  Areas().push_back(std::move(area));
  // Sorting by name makes the case order independent of registration order.
  std::sort(Areas().begin(), Areas().end(), [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  return true;
}

const AreaAdapter& AreaNamed(std::string_view name) {
  for (const auto& area : Areas()) {
    if (area->Name() == name) return *area;
  }
  std::fprintf(stderr, "no area type %.*s is registered\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

// Gives two cases for each area. The pointers are borrowed from the registry, which keeps
// ownership; areas registered later are not included.
std::vector<SweepCase> EverySweepCase() {
  std::vector<SweepCase> cases;
  for (const auto& area : Areas()) {
    for (bool delete_requests : {true, false}) cases.push_back({area.get(), delete_requests});
  }
  return cases;
}

std::string SweepCaseName(const SweepCase& c) { return c.area->Name() + (c.delete_requests ? "Deleted" : "Marked"); }

// Works through lines ending in '\r' and drops those starting with the eight-byte prefix:
// "a\r\x01MSGID: 1\rb" becomes "a\rb". A last line without '\r' is kept whole, as append stops at
// the end of the text.
std::string WithoutMsgid(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\r', at), text.size());
    if (text.compare(at, 8, "\x01MSGID: ") != 0) kept.append(text, at, end + 1 - at);
    at = end + 1;
  }
  return kept;
}

}  // namespace ravlen::testing
