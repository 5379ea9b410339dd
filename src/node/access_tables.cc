#include "node/access_tables.h"

namespace ravlen {

void PasswordTable::Settle() {
  if (held_.empty()) return;
  std::vector<HeldList> lists = std::move(held_);
  held_.clear();
  held_lines_ = 0;
  for (const HeldList& list : lists) {
    std::string_view rest = list.lines;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      PasswordEntry entry;
      if (ParsePasswordListLine(rest.substr(0, end), list.main, &entry)) {
        SortedCollection::Insert(entry);  // a stored entry stays; the table cannot be full (above)
      }
      rest.remove_prefix(end + 1);
    }
  }
}

// a is the stored pattern, b the key. Both are worked on as copies; when the
// pattern does not match, a goes back to the stored text so that the result
// follows the table's own order, while b keeps what the "?" steps appended.
int FlagPatternCompare(std::string_view pattern, std::string_view key, ComparisonState& state) {
  String a(pattern);
  String b(key);

  if (!state.ImpliesCheckActive) {
    // Once the line has reached its user flags, a stored "UXX" stands for XX.
    if (state.UFlagSeen && !a.empty() && a[0] == 'U' && a.size() != 1) a = a.view().substr(1);
    if (b == "U") state.UFlagSeen = true;
  }

  std::size_t star = a.view().find('*');
  if (star != std::string_view::npos) {
    a.Truncate(star);
    b.Truncate(star);
  }

  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != '?') continue;
    if (b.size() > i) {
      a[i] = b[i];
    } else {
      b.Append('?');
    }
  }

  if (!(a == b)) a = pattern;
  return CompareStrings(a.view(), b.view());
}

int StringCollection::Compare(const String& entry, const String& key) {
  return CompareStrings(entry.view(), key.view());
}

}  // namespace ravlen
