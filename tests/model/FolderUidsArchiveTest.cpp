// The stored folder map (column uidfolderid): the direct writer and reader against the general
// keyed-archive coder, over the benchmarks' corpora and the shapes at the edges of the format.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "model/LightModel.h"
#include "model/UidFlags.h"
#include "platform/foundation/KeyedArchive.h"

using namespace skylark;

namespace {

FolderUidMap mapOf(std::initializer_list<std::tuple<qint64, qint64, qint64>> entries) {
  FolderUidMap m;
  for (const auto& [folder, uid, flags] : entries) m.insert(folder, UidFlags::make(uid, flags));
  return m;
}

// Equal entries, in the same order, and the same root kind.
void expectSameRead(const FolderUidsRead& a, const FolderUidsRead& b, const char* what) {
  ASSERT_EQ(a.error.ok(), b.error.ok()) << what;
  EXPECT_EQ(a.rootWasMutable, b.rootWasMutable) << what;
  ASSERT_EQ(a.map.keys(), b.map.keys()) << what;
  for (auto it = a.map.cbegin(); it != a.map.cend(); ++it) {
    EXPECT_EQ(it.value()->uid(), b.map.value(it.key())->uid()) << what;
    EXPECT_EQ(it.value()->flags(), b.map.value(it.key())->flags()) << what;
  }
}

void expectIdentical(const FolderUidMap& map, const char* what) {
  const QByteArray general = ArchiveFolderUidsWithCoder(map);
  const QByteArray direct = ArchiveFolderUids(map);
  ASSERT_EQ(direct, general) << what;
  expectSameRead(UnarchiveFolderUids(general), UnarchiveFolderUidsWithCoder(general), what);
}

TEST(FolderUidsArchive, ArchiveBenchmarkCorpusIsByteIdentical) {
  // bench/archive: 200,000 maps of one to three entries.
  for (int i = 0; i < 200000; ++i) {
    FolderUidMap map;
    for (int e = 0; e < 1 + i % 3; ++e) map.insert(qint64(1 + e * 5), UidFlags::make(100000 + qint64(i) * 3 + e, e == 0 ? 2 : 6));
    const QByteArray general = ArchiveFolderUidsWithCoder(map);
    ASSERT_EQ(ArchiveFolderUids(map), general) << "map " << i;
    if (i % 997 == 0) expectSameRead(UnarchiveFolderUids(general), UnarchiveFolderUidsWithCoder(general), "bench archive");
  }
}

TEST(FolderUidsArchive, StoreBenchmarkCorporaAreByteIdentical) {
  // bench/store: every message in INBOX (folder 1) under uid n + 1 and seen, and the same with
  // an All Mail folder beside it.
  for (qint64 n = 0; n < 200000; ++n) {
    const FolderUidMap one = mapOf({{1, n + 1, 2}});
    const FolderUidMap two = mapOf({{1, n + 1, 2}, {7, n + 1, 2}});
    ASSERT_EQ(ArchiveFolderUids(one), ArchiveFolderUidsWithCoder(one)) << n;
    ASSERT_EQ(ArchiveFolderUids(two), ArchiveFolderUidsWithCoder(two)) << n;
    FolderEntry entries[2] = {{1, n + 1, 2}, {7, n + 1, 2}};
    ASSERT_EQ(ArchiveFolderEntries({entries, 2}), ArchiveFolderUidsWithCoder(two)) << n;
  }
}

TEST(FolderUidsArchive, EdgeShapesAreByteIdentical) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max(), kMin = std::numeric_limits<qint64>::min();
  expectIdentical({}, "empty");
  expectIdentical(mapOf({{1, -42, 0x45}}), "placeholder uid");
  expectIdentical(mapOf({{0, 0, 0}}), "zero key");
  expectIdentical(mapOf({{-3, 5, 2}}), "negative key");
  expectIdentical(mapOf({{1, 255, 2}, {2, 256, 2}, {3, 65535, 2}, {4, 65536, 2}}), "integer widths");
  expectIdentical(mapOf({{1, 0xFFFFFFFFll, 2}, {2, 0x100000000ll, 2}}), "past 32 bits");
  expectIdentical(mapOf({{kMax, kMin, kMax}, {kMin, kMax, kMin}}), "extremes");
  // Container headers past 14 elements, reference widths past 255 objects, and the hand-over to
  // the general coder past the direct writer's arrays.
  std::mt19937_64 rng(7);
  for (int n : {14, 15, 16, 20, 23, 24, 25, 40, 70}) {
    FolderUidMap map;
    for (int i = 0; i < n; ++i) map.insert(qint64(rng() % 100000), UidFlags::make(qint64(rng() % 5000000000ll) - 1000000, qint64(rng() % 128)));
    expectIdentical(map, "many entries");
  }
  // One entry object under two keys is written once by the general coder.
  const UidFlagsPtr shared = UidFlags::make(9, 2);
  expectIdentical(FolderUidMap{{1, shared}, {2, shared}}, "shared entry");
  // Absent values are left out.
  expectIdentical(FolderUidMap{{1, UidFlags::make(3, 2)}, {2, nullptr}}, "absent value");
}

TEST(FolderUidsArchive, ReaderHandsOddShapesToTheGeneralDecoder) {
  // An immutable root, a root of another kind, broken bytes: the same answer as the general decoder.
  ArchiveDictionary immutable;
  immutable.append(ArchiveValue(qint64(4)), ArchiveValue(UidFlags::make(8, 6)));
  const QByteArray notMutable = KeyedArchive::archive(ArchiveValue::dictionary(std::move(immutable), false));
  const FolderUidsRead read = UnarchiveFolderUids(notMutable);
  expectSameRead(read, UnarchiveFolderUidsWithCoder(notMutable), "immutable root");
  EXPECT_FALSE(read.rootWasMutable);
  ASSERT_EQ(read.map.size(), 1);

  const QByteArray array = KeyedArchive::archive(ArchiveValue::array({ArchiveValue(qint64(1))}));
  EXPECT_FALSE(UnarchiveFolderUids(array).error.ok());
  EXPECT_FALSE(UnarchiveFolderEntries(array).error.ok());

  const QByteArray good = ArchiveFolderUids(mapOf({{1, 10, 2}, {2, 20, 6}}));
  for (qsizetype cut = 0; cut < good.size(); cut += 3) {
    const QByteArray broken = good.left(cut);
    expectSameRead(UnarchiveFolderUids(broken), UnarchiveFolderUidsWithCoder(broken), "truncated");
  }
}

TEST(FolderUidsArchive, EntriesReadBackSortedWithTheLaterDuplicateWinning) {
  const FolderEntriesRead read = UnarchiveFolderEntries(ArchiveFolderUids(mapOf({{9, 90, 2}, {3, 30, 6}, {5, -5, 0}})));
  ASSERT_TRUE(read.error.ok());
  EXPECT_EQ(read.entries, (FolderEntries{{3, 30, 6}, {5, -5, 0}, {9, 90, 2}}));
  EXPECT_TRUE(read.rootWasMutable);
}

TEST(FolderUidsArchive, RecordWritesTheSameBytesAsItsSnapshot) {
  auto lm = LightModel::init();
  lm->SetFolderEntries({{7, 70, 2}, {1, 10, 6}, {4, -4, 2}});
  EXPECT_EQ(lm->ArchivedFolderUids(), ArchiveFolderUidsWithCoder(lm->FolderUids()));
  ASSERT_TRUE(lm->LoadFolderUidsArchive(ArchiveFolderUids(mapOf({{2, 20, 2}}))));
  EXPECT_EQ(lm->FolderUidsKeys(), QList<qint64>{2});
  EXPECT_FALSE(lm->LoadFolderUidsArchive(QByteArray("not an archive")));
  EXPECT_EQ(lm->UidForFolderId(2), 20) << "an unreadable column leaves the map as it was";
}

}  // namespace
