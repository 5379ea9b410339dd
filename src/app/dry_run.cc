#include "app/dry_run.h"

#include <algorithm>
#include <cstddef>

namespace ravlen {

namespace {

constexpr std::size_t kContext = 3;

enum class Op : char { kSame = ' ', kRemoved = '-', kAdded = '+' };

struct Step {
  Op op;
  std::size_t a;  // index in before (kSame, kRemoved)
  std::size_t b;  // index in after (kSame, kAdded)
};

// The shortest edit script (Myers' greedy algorithm). Only the diagonals
// reached on each round are kept, so the memory grows with the square of the
// number of changed lines, not with the length of the files.
std::vector<Step> EditScript(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const long n = static_cast<long>(a.size());
  const long m = static_cast<long>(b.size());
  std::vector<std::vector<long>> trace;  // trace[d][k + d]: furthest x on diagonal k
  std::vector<long> v(1, 0);
  long d = 0;
  for (;; ++d) {
    std::vector<long> next(static_cast<std::size_t>(2 * d + 1));
    bool done = false;
    for (long k = -d; k <= d; k += 2) {
      auto at = [&](long kk) { return v[static_cast<std::size_t>(kk + d - 1)]; };
      long x;
      if (d == 0) {
        x = 0;
      } else if (k == -d || (k != d && at(k - 1) < at(k + 1))) {
        x = at(k + 1);
      } else {
        x = at(k - 1) + 1;
      }
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      next[static_cast<std::size_t>(k + d)] = x;
      if (x >= n && y >= m) done = true;
    }
    trace.push_back(next);
    v = std::move(next);
    if (done) break;
  }

  std::vector<Step> steps;
  long x = n;
  long y = m;
  for (; d > 0; --d) {
    const std::vector<long>& prev = trace[static_cast<std::size_t>(d - 1)];
    auto at = [&](long kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
    long k = x - y;
    bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    long prev_k = down ? k + 1 : k - 1;
    long prev_x = at(prev_k);
    long prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      --x;
      --y;
      steps.push_back({Op::kSame, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
    }
    if (down) {
      --y;
      steps.push_back({Op::kAdded, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
    } else {
      --x;
      steps.push_back({Op::kRemoved, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
    }
  }
  while (x > 0 && y > 0) {
    --x;
    --y;
    steps.push_back({Op::kSame, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// "start,count" of a hunk's side; an empty side names the line before it.
std::string Range(std::size_t first, std::size_t count) {
  std::size_t start = count == 0 ? first : first + 1;
  return std::to_string(start) + "," + std::to_string(count);
}

// Whether every line of the file ends with CR LF, as a rewrite writes it
// (up to a Ctrl-Z, which ends the text).
bool AllLinesEndWithCrLf(std::string_view path) {
  platform::File file;
  std::int64_t size = 0;
  if (!file.Open(path, 0).ok() || !file.Size(&size).ok()) return true;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (!file.Read(bytes.data(), bytes.size(), &got).ok()) return true;
  bytes.resize(got);
  bytes = bytes.substr(0, bytes.find(platform::kCtrlZ));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return bytes.empty() || bytes.back() == '\n';
}

// The held segment's lines: each of them ends with CR LF, and none holds a
// CR or LF of its own.
std::vector<std::string> HeldLines(const SegmentImage& held) {
  std::vector<std::string> lines;
  std::string_view text = std::string_view(held.bytes).substr(0, held.lines_end);
  while (!text.empty()) {
    std::size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}

}  // namespace

std::vector<std::string> UnifiedDiff(const std::vector<std::string>& before,
                                     const std::vector<std::string>& after) {
  std::vector<Step> steps = EditScript(before, after);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < steps.size()) {
    if (steps[i].op == Op::kSame) {
      ++i;
      continue;
    }
    // A hunk: the changes up to the next run of more than twice the
    // context of unchanged lines, with the context around them.
    std::size_t begin = i >= kContext ? i - kContext : 0;
    std::size_t end = i;
    std::size_t same = 0;
    for (std::size_t j = i; j < steps.size(); ++j) {
      if (steps[j].op == Op::kSame) {
        if (++same > 2 * kContext) break;
      } else {
        same = 0;
        end = j + 1;
      }
    }
    std::size_t stop = std::min(steps.size(), end + kContext);
    std::size_t a_count = 0;
    std::size_t b_count = 0;
    for (std::size_t j = begin; j < stop; ++j) {
      if (steps[j].op != Op::kAdded) ++a_count;
      if (steps[j].op != Op::kRemoved) ++b_count;
    }
    out.push_back("@@ -" + Range(steps[begin].a, a_count) + " +" + Range(steps[begin].b, b_count) +
                  " @@");
    for (std::size_t j = begin; j < stop; ++j) {
      const std::string& text = steps[j].op == Op::kAdded ? after[steps[j].b] : before[steps[j].a];
      out.push_back(static_cast<char>(steps[j].op) + text);
    }
    i = stop;
  }
  return out;
}

void PrintSegmentChange(Output& out, std::string_view path, const SegmentImage& held,
                        bool rewritten) {
  if (!held.loaded) return;  // no request got as far as the segment
  std::vector<std::string> before;
  platform::TextReader file;
  platform::Status e = file.Open(path);
  if (e.ok()) e = file.ReadAllLines(&before);
  if (!e.ok()) {
    out.PrintLine(FileProblem(e, e.op() == platform::FileOp::kRead ? static_cast<std::uint32_t>(before.size() + 1) : 0));
    out.PrintLine("The point segment on disk cannot be read to show the change");
    return;
  }
  std::vector<std::string> after = HeldLines(held);
  std::vector<std::string> diff = UnifiedDiff(before, after);
  if (!diff.empty()) {
    const std::string on_disk = platform::PathOnDisk(path);
    out.PrintLine("The point segment would change so:");
    out.PrintLine("--- " + on_disk);
    out.PrintLine("+++ " + on_disk + " (after the run)");
    for (const std::string& line : diff) out.PrintLine(line);
  }
  if (rewritten && !AllLinesEndWithCrLf(path)) {
    out.PrintLine("Every line of the point segment would end with CR LF");
  }
}

}  // namespace ravlen
