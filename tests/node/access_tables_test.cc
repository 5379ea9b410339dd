/*
 * Tests the sorted tables that hold flag patterns, plain strings and point passwords. The tests
 * fill a table through Insert, which keeps it in order and refuses an entry equal to a stored one,
 * then look keys up with Search, which also gives the key's place. Flag entries may be patterns,
 * so the answer depends on which entries a search is compared with on its way. It also depends on
 * ComparisonState: a comparison can set UFlagSeen there, so the order of lookups matters.
 */
#include "node/access_tables.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ravlen {
namespace {

// A FLAGS table filled the way the configuration fills it.
struct FlagsTable {
  ComparisonState state;
  // Members are initialised in the order they are declared, so state has to stand above flags,
  // which is built from it. Tests change state later and the searches in flags follow it.
  FlagPatternCollection flags{state};

  explicit FlagsTable(std::initializer_list<const char*> words) {
    for (const char* w : words) flags.Insert(String(w));
  }
  bool Allowed(const char* flag) {
    int index = 0;
    return flags.Search(String(flag), &index);
  }
  std::vector<std::string> Stored() const {
    std::vector<std::string> out;
    for (int i = 0; i < flags.Count(); ++i) out.push_back(flags.At(i).str());
    return out;
  }
};

TEST(FlagPatternTest, StarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* flag;
    bool allowed;
  };
  const Case cases[] = {
      {"V32*", "V32", true},   {"V32*", "V32B", true}, {"V32*", "V32T", true},
      {"V32*", "V3", false},   {"V32*", "V34", false}, {"V3?", "V3", true},
      {"V3?", "V32", true},    {"V3?", "V34", true},   {"V3?", "V322", false},
      {"*", "ANYTHING", true}, {"*", "", true},         {"V?2", "V2", false},
      {"V??", "V", true},      {"V*X", "VY", true},    {"XA", "xa", false},
  };
  for (const Case& c : cases) {
    // With one pattern in the table, the search has just that entry to meet, so the result is the
    // pattern's own. '?' may stand for no character at the end ("V3?" takes "V3"), and what
    // follows '*' is not looked at ("V*X" takes "VY").
    FlagsTable t({c.pattern});
    EXPECT_EQ(t.Allowed(c.flag), c.allowed) << c.pattern << " / " << c.flag;
  }
}

TEST(FlagPatternTest, MismatchComparesByStoredText) {
  ComparisonState state;
  // "V3?" against "V322": the working copy becomes V32, which differs, so the
  // stored text decides: '?' sorts after '2'.
  EXPECT_GT(FlagPatternCompare("V3?", "V322", state), 0);
  EXPECT_LT(FlagPatternCompare("CM", "V32", state), 0);
  EXPECT_GT(FlagPatternCompare("XA", "V32", state), 0);
  EXPECT_EQ(FlagPatternCompare("XA", "XA", state), 0);
}

TEST(FlagPatternTest, UserFlagsAfterU) {
  FlagsTable t({"CM", "U", "UENC", "V32", "XA"});
  // Filling the table compares words too, "U" among them, and may have set this already.
  t.state.UFlagSeen = false;
  EXPECT_FALSE(t.Allowed("ENC"));  // no "U" before it

  t.state.UFlagSeen = false;
  EXPECT_TRUE(t.Allowed("U"));
  EXPECT_TRUE(t.state.UFlagSeen);
  EXPECT_TRUE(t.Allowed("ENC"));

  // An IMPLIES test switches the "U" handling off.
  t.state.ImpliesCheckActive = true;
  // UFlagSeen is still true from the lookup of "U", so the refusal comes from ImpliesCheckActive
  // alone.
  EXPECT_FALSE(t.Allowed("ENC"));
  t.state.ImpliesCheckActive = false;
  t.state.UFlagSeen = false;
  t.state.ImpliesCheckActive = true;
  // "U" is still found as a plain word, but finding it no longer sets UFlagSeen.
  EXPECT_TRUE(t.Allowed("U"));
  EXPECT_FALSE(t.state.UFlagSeen);
}

TEST(FlagPatternTest, InsertionOrderOfPatterns) {
  // The stored "V32*" matches the new "V32B", which is therefore refused as a duplicate.
  EXPECT_EQ(FlagsTable({"V32*", "V32B"}).Stored(), (std::vector<std::string>{"V32*"}));
  // The other way round, '*' in the new word is an ordinary character. It sorts before 'B', so
  // both stay.
  EXPECT_EQ(FlagsTable({"V32B", "V32*"}).Stored(), (std::vector<std::string>{"V32*", "V32B"}));
  EXPECT_EQ(FlagsTable({"XA", "CM", "V32B", "CM"}).Stored(),
            (std::vector<std::string>{"CM", "V32B", "XA"}));
}

TEST(FlagPatternTest, OnlyEntriesOnTheProbePathMatch) {
  // "*" matches every key but sorts first; a key that sorts late never
  // reaches it.
  FlagsTable t({"B", "C", "D", "E", "*"});
  ASSERT_EQ(t.Stored(), (std::vector<std::string>{"*", "B", "C", "D", "E"}));
  EXPECT_TRUE(t.Allowed("A"));
  EXPECT_FALSE(t.Allowed("Z"));
}

// A sorted collection of numbers that counts its comparisons.
class CountingCollection : public SortedCollection<int> {
 public:
  int compares = 0;
  int Compare(const int& entry, const int& key) override {
    ++compares;
    // Negative means the entry stands before the key. The values used here run from 7 to 99, so
    // the subtraction cannot overflow.
    return entry - key;
  }
};

TEST(SortedCollectionTest, SearchPositions) {
  CountingCollection c;
  int index = -1;
  EXPECT_FALSE(c.Search(7, &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(c.compares, 0);

  for (int v : {30, 10, 20}) EXPECT_TRUE(c.Insert(v));
  EXPECT_FALSE(c.Insert(20));
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.At(0), 10);
  EXPECT_EQ(c.At(2), 30);
  EXPECT_TRUE(c.Search(30, &index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(c.Search(25, &index));
  // On a miss the index is where the key would go: 25 belongs between 20 at 1 and 30 at 2, so it
  // is 2.
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(c.Search(99, &index));
  EXPECT_EQ(index, 3);
}

TEST(SortedCollectionTest, StopsGrowingAtTheLimit) {
  PasswordTable t;
  PasswordEntry e;
  for (int i = 0; i < kMaxCollectionSize; ++i) {
    e.PointNumber = static_cast<std::uint16_t>(i);
    ASSERT_TRUE(t.Insert(e));
  }
  bool full = false;
  e.PointNumber = 5;  // equal to a stored entry: not stored, but not for lack of room
  EXPECT_FALSE(t.Insert(e, &full));
  EXPECT_FALSE(full);
  e.PointNumber = 20000;
  EXPECT_FALSE(t.Insert(e, &full));
  EXPECT_TRUE(full);
  EXPECT_EQ(t.Count(), kMaxCollectionSize);
}

TEST(StringCollectionTest, PlainComparison) {
  StringCollection speeds;
  for (const char* s : {"9600", "14400", "300", "9600"}) speeds.Insert(String(s));
  ASSERT_EQ(speeds.Count(), 3);
  // Speeds are ordered as text, not as numbers: '1' sorts before '3' and '9', so 14400 comes
  // first.
  EXPECT_EQ(speeds.At(0), "14400");
  EXPECT_EQ(speeds.At(2), "9600");
  int index = 0;
  EXPECT_TRUE(speeds.Search(String("300"), &index));
  EXPECT_FALSE(speeds.Search(String("30"), &index));
  EXPECT_FALSE(speeds.Search(String("3*"), &index));
  // Bytes compare unsigned.
  EXPECT_LT(speeds.Compare(String("A"), String("\xE0")), 0);
}

}  // namespace
}  // namespace ravlen
