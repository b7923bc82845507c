// Index sets on the IMAP wire: compression, the open end and the line-limit split.
#include "platform/mail/ImapSequenceSet.h"

#include <gtest/gtest.h>
#include <libetpan/libetpan.h>

using namespace skylark;

namespace {

MCOIndexSet setOf(std::initializer_list<uint64_t> indexes) {
  MCOIndexSet s;
  for (uint64_t i : indexes) s.addIndex(i);
  return s;
}

TEST(ImapSequenceSet, WireText) {
  // A range that reaches kMCORangeMax counts as open and is written with "*". The cast in the case
  // past 32 bits comes before the addition, which would otherwise wrap to 4.
  struct Case {
    MCOIndexSet set;
    const char* text;
  } cases[] = {
      {setOf({1, 2, 3, 7, 9, 10}), "1:3,7,9:10"},
      {setOf({5}), "5"},
      {MCOIndexSet::indexSetWithRange(RangeMake(4, kMCORangeMax - 4)), "4:*"},
      {MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)), "1:*"},
      // Past 32 bits the wire has no number: such indexes are left out, a range is cut at "*".
      {setOf({3, uint64_t(UINT32_MAX) + 5}), "3"},
      {MCOIndexSet(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IMAPSequenceSetString(c.set), QByteArray(c.text));
}

TEST(ImapSequenceSet, OpenRangeStaysOneItem) {
  const MCOIndexSet open = MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1));
  mailimap_set* set = IMAPNewMailimapSet(open);
  // Fatal checks, because the lines after them dereference the set and its first item.
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(clist_count(set->set_list), 1);
  auto* item = static_cast<mailimap_set_item*>(clist_content(clist_begin(set->set_list)));
  EXPECT_EQ(item->set_first, 1u);
  EXPECT_EQ(item->set_last, 0u);  // libetpan's "*"
  // The caller owns the set that was made and has to free it.
  mailimap_set_free(set);
}

TEST(ImapSequenceSet, SplitKeepsEveryIndexUnderTheLimit) {
  MCOIndexSet scattered;
  // Odd numbers from 1 to 2999 give 1500 single items. No two are neighbours, so ranges cannot
  // shorten the text and it must be split.
  for (uint64_t i = 1; i <= 3000; i += 2) scattered.addIndex(i);  // nothing merges
  const std::vector<MCOIndexSet> pieces = IMAPSplitSequenceSet(scattered, 200);
  ASSERT_GT(pieces.size(), 1u);
  MCOIndexSet joined;
  for (const MCOIndexSet& p : pieces) {
    EXPECT_LE(IMAPSequenceSetString(p).size(), 200);
    joined.addIndexSet(p);
  }
  // The union of the pieces has to equal the input, so no index may be lost at a cut.
  EXPECT_EQ(joined, scattered);
  EXPECT_EQ(IMAPSplitSequenceSet(setOf({1, 2, 3}), 500).size(), 1u);
}

TEST(ImapSequenceSet, IndexesOfAnAnswerSet) {
  mailimap_set* set = mailimap_set_new_empty();
  mailimap_set_add_interval(set, 7, 9);
  mailimap_set_add_single(set, 3);
  EXPECT_EQ(IMAPIndexesOfMailimapSet(set, 100), (std::vector<uint32_t>{7, 8, 9, 3}));  // answer order kept
  // The bound also cuts inside an interval: 7:9 alone holds three indexes, but two are returned.
  EXPECT_EQ(IMAPIndexesOfMailimapSet(set, 2).size(), 2u);                              // bounded
  // An end of 0 makes this "20:*". One open interval empties the whole result, including the 7 to
  // 9 and 3 listed before.
  mailimap_set_add_interval(set, 20, 0);
  EXPECT_TRUE(IMAPIndexesOfMailimapSet(set, 100).empty());  // "*" cannot be listed
  mailimap_set_free(set);
}

}  // namespace
