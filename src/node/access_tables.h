// The access tables filled by the configuration and read for every request:
// passwords, allowed FLAGS and SPEED values, and the IMPLIES rules. Which
// flags are found depends on the exact probing path of the sorted search.
#ifndef RAVLEN_NODE_ACCESS_TABLES_H_
#define RAVLEN_NODE_ACCESS_TABLES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

// The comparison state shared by every flag pattern comparison of a run.
struct ComparisonState {
  bool UFlagSeen = false;           // the key "U" has been compared
  bool ImpliesCheckActive = false;  // an IMPLIES test is running: no "U" handling
};

// The flag pattern comparison of a stored pattern with a key ("*" ends the
// pattern, "?" stands for one character, user flags behind "U").
int FlagPatternCompare(std::string_view pattern, std::string_view key, ComparisonState& state);

inline constexpr int kMaxCollectionSize = 16380;

// A sorted collection of owned entries. Compare(entry, key) sees the stored
// entry first. Search is the probing binary search: only the entries on its
// path are compared.
template <class T>
class SortedCollection {
 public:
  virtual ~SortedCollection() = default;
  virtual int Compare(const T& entry, const T& key) = 0;

  int Count() const { return static_cast<int>(items_.size()); }
  const T& At(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  T& At(int index) { return items_.at(static_cast<std::size_t>(index)); }

  // found, and the index of the equal entry or where the key would go.
  bool Search(const T& key, int* index) {
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
      int mid = (low + high) / 2;
      int r = Compare(items_[static_cast<std::size_t>(mid)], key);
      if (r < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
        if (r == 0) {
          found = true;
          low = mid;
        }
      }
    }
    *index = low;
    return found;
  }
  // Inserts unless an equal entry is stored; false when it was not stored
  // (equal entry, or the collection is full: then *full, when given, is set).
  bool Insert(const T& entry, bool* full = nullptr) {
    if (full != nullptr) *full = false;
    int index = 0;
    if (Search(entry, &index)) return false;
    if (Count() >= kMaxCollectionSize) {
      if (full != nullptr) *full = true;
      return false;
    }
    items_.insert(items_.begin() + index, entry);
    return true;
  }

 private:
  std::vector<T> items_;
};

struct PasswordEntry {
  String Password;  // upper case, as read
  std::uint16_t PointNumber = 0;
};

// One line of a password list (configuration.cc): an address relative to
// main, then the password up to a ","; false for a line that names no point
// of main's node (empty, a comment, another node, no address).
bool ParsePasswordListLine(std::string_view line, const FidoAddress& main, PasswordEntry* entry);

// The passwords of the PASSWORD lines and the password lists. A run that
// finds no request never needs the lists' entries: the configuration reads
// a list whole (so that a list that is missing or cannot be read stops the
// run where it always did) and leaves its lines here, parsed when the table
// is first searched or counted. A list's entries never replace a stored
// one, and a PASSWORD line's always does, so the order in which the two
// reach the table changes nothing, as long as the table cannot fill up on
// the way: the configuration parses a list at once (and settles those
// held) when it might.
class PasswordTable : public SortedCollection<PasswordEntry> {
 public:
  int Compare(const PasswordEntry& entry, const PasswordEntry& key) override {
    if (entry.PointNumber == key.PointNumber) return 0;
    return entry.PointNumber < key.PointNumber ? -1 : 1;
  }

  // The table with the lists held parsed in.
  bool Search(const PasswordEntry& key, int* index) {
    Settle();
    return SortedCollection::Search(key, index);
  }
  int Count() {
    Settle();
    return SortedCollection::Count();
  }

  // The table as it stands, lists held or not (for the configuration).
  SortedCollection<PasswordEntry>& Stored() { return *this; }
  // Keeps a list's lines (each ended by "\n") to parse against main.
  void HoldList(std::string lines, std::size_t line_count, const FidoAddress& main) {
    held_.push_back(HeldList{std::move(lines), main});
    held_lines_ += line_count;
  }
  std::size_t held_lines() const { return held_lines_; }
  // Parses the lists held into the table, in the order they were read.
  void Settle();

 private:
  struct HeldList {
    std::string lines;
    FidoAddress main;
  };
  std::vector<HeldList> held_;
  std::size_t held_lines_ = 0;
};

class StringCollection : public SortedCollection<String> {
 public:
  int Compare(const String& entry, const String& key) override;
};

class FlagPatternCollection : public SortedCollection<String> {
 public:
  explicit FlagPatternCollection(ComparisonState& state) : state_(state) {}
  int Compare(const String& entry, const String& key) override {
    return FlagPatternCompare(entry.view(), key.view(), state_);
  }

 private:
  ComparisonState& state_;
};

struct ImpliesRule {
  explicit ImpliesRule(ComparisonState& state) : Flags(state) {}
  FlagPatternCollection Flags;  // the implied flags
  ShortString<10> KeyFlag;
  std::uint8_t State = 0;       // 4: key flag seen, 2: an implied flag seen
};

// The four tables of a run, with the comparison state they share.
struct AccessTables {
  ComparisonState Comparison;
  PasswordTable Passwords;
  FlagPatternCollection Flags{Comparison};
  StringCollection Speeds;
  std::vector<std::unique_ptr<ImpliesRule>> Implies;
};

}  // namespace ravlen

#endif  // RAVLEN_NODE_ACCESS_TABLES_H_
