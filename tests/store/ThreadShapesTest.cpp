// The threads large and oddly shaped conversations end in, whatever order and batches they
// arrive in: long References chains, replies naming only their parent, wide trees, a subject
// without references, and threads that a late message links. Each case is a row of the table:
// the messages, how they arrive, and the threads they must end in.
#include "MessageStoreFixture.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <random>

namespace skylark::testing {
namespace {

// One message of a shape: its number (its date order), the numbers its References and
// In-Reply-To name, and its subject.
struct Shaped {
  int n = 0;
  QList<int> references, inReplyTo;
  QString subject = QStringLiteral("Re: builds");
};

QString idOf(int n) { return QStringLiteral("<m%1@shape.example>").arg(n); }

// Each message naming the `window` messages before it in References, the last also in
// In-Reply-To (window 0: only In-Reply-To names the one before).
QList<Shaped> chain(int count, int window, int from = 0) {
  QList<Shaped> out;
  for (int n = from; n < from + count; ++n) {
    Shaped m{n, {}, {}};
    for (int k = std::max(from, n - window); k < n; ++k) m.references << k;
    if (n > from) m.inReplyTo << n - 1;
    out << m;
  }
  return out;
}

// A tree: each message answers one before it picked at random; References is the path from the
// first message down (or, without `paths`, only In-Reply-To names the parent).
QList<Shaped> tree(int count, bool paths, quint32 seed) {
  std::mt19937 rng(seed);
  QList<int> parent{-1};
  for (int n = 1; n < count; ++n) parent << int(rng() % quint32(n));
  QList<Shaped> out;
  for (int n = 0; n < count; ++n) {
    Shaped m{n, {}, {}};
    if (parent[n] >= 0) m.inReplyTo << parent[n];
    if (paths) {
      for (int p = parent[n]; p >= 0; p = parent[p]) m.references.prepend(p);
    }
    out << m;
  }
  return out;
}

// How the messages arrive: in batches of `batch`, the batches oldest first, newest first (as a
// sync fetches), or the messages shuffled first.
enum class Arrival { OldestFirst, NewestFirst, Shuffled };

struct ShapeCase {
  const char* name;
  std::function<QList<Shaped>()> messages;
  int batch;
  Arrival arrival;
  // The reference threads, '|' between threads, each a comma list of numbers and ranges ("0-9");
  // a message listed in none is in no thread.
  const char* threads;
  // The subject threads, in the same form.
  const char* subjectThreads;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

QList<qint64> rowidsOf(const QList<LightModelPtr>& records) {
  QList<qint64> out;
  for (const LightModelPtr& r : records) out << (r ? r->rowid() : 0);
  return out;
}

// "0-2,5|3" -> {{0,1,2,5},{3}}
QList<QList<int>> groupsOf(const char* groupsText) {
  QList<QList<int>> groups;
  for (const QString& group : QString::fromLatin1(groupsText).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    QList<int> members;
    for (const QString& part : group.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const QStringList ends = part.split(QLatin1Char('-'));
      const int from = ends.first().toInt(), to = ends.last().toInt();
      for (int n = from; n <= to; ++n) members << n;
    }
    groups << members;
  }
  return groups;
}

QList<Shaped> linkedChains() {
  // Two chains that only In-Reply-To links, and a late message answering the ends of both.
  QList<Shaped> out = chain(30, 0, 0) + chain(30, 0, 30);
  Shaped link{60, {}, {}};
  link.references = {29, 59};
  link.inReplyTo = {59};
  out << link;
  return out;
}

QList<Shaped> braided() {
  // Three chains that only In-Reply-To links, a message whose References name their ends over
  // and over, alternating, and its answer: they all end in one thread, however they arrive.
  QList<Shaped> out = chain(20, 0, 0) + chain(20, 0, 20) + chain(20, 0, 40);
  Shaped link{60, {}, {}};
  link.references = {19, 39, 19, 59, 39, 59, 19};
  link.inReplyTo = {59};
  out << link;
  out << Shaped{61, {60}, {60}};
  return out;
}

QList<Shaped> forest() {
  // Five trees answered by In-Reply-To only, numbered apart: tree t holds t, t+5, t+10, ...
  QList<Shaped> out;
  std::mt19937 rng(7);
  for (int n = 0; n < 100; ++n) {
    Shaped m{n, {}, {}};
    if (n >= 5) m.inReplyTo << n % 5 + 5 * int(rng() % quint32(n / 5));
    m.subject = QStringLiteral("Topic %1").arg(n % 5);
    out << m;
  }
  return out;
}

QList<Shaped> cron() {
  QList<Shaped> out;
  for (int n = 0; n < 60; ++n) out << Shaped{n, {}, {}, QStringLiteral("Cron <root@build> run-parts /etc/cron.hourly")};
  return out;
}

const ShapeCase kCases[] = {
    // A chain longer than the References kept (100): each batch of older messages joins the
    // thread its newer ones are already in.
    {"ChainOldestFirst", [] { return chain(260, 100); }, 40, Arrival::OldestFirst, "0-259", "0-259"},
    {"ChainNewestFirst", [] { return chain(260, 100); }, 40, Arrival::NewestFirst, "0-259", "0-259"},
    {"ChainInOneBatch", [] { return chain(260, 100); }, 260, Arrival::OldestFirst, "0-259", "0-259"},
    {"ChainInReplyToOnlyOldestFirst", [] { return chain(150, 0); }, 25, Arrival::OldestFirst, "0-149", "0-149"},
    {"ChainInReplyToOnlyNewestFirst", [] { return chain(150, 0); }, 25, Arrival::NewestFirst, "0-149", "0-149"},
    {"ChainInReplyToOnlyShuffled", [] { return chain(150, 0); }, 25, Arrival::Shuffled, "0-149", "0-149"},
    {"ChainInChunksOfTen", [] { return chain(120, 100); }, 10, Arrival::Shuffled, "0-119", "0-119"},
    {"WideTreeShuffled", [] { return tree(200, true, 1); }, 30, Arrival::Shuffled, "0-199", "0-199"},
    {"WideTreeInReplyToOnlyShuffled", [] { return tree(200, false, 2); }, 30, Arrival::Shuffled, "0-199", "0-199"},
    {"WideTreeInReplyToOnlyNewestFirst", [] { return tree(200, false, 3); }, 30, Arrival::NewestFirst, "0-199", "0-199"},
    {"TwoThreadsLinkedLate", linkedChains, 20, Arrival::OldestFirst, "0-60", "0-60"},
    {"TwoThreadsLinkedInOneBatch", linkedChains, 61, Arrival::Shuffled, "0-60", "0-60"},
    {"FiveTreesShuffled", forest, 15, Arrival::Shuffled,
     "0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95|1,6,11,16,21,26,31,36,41,46,51,56,61,66,71,76,81,86,91,96|"
     "2,7,12,17,22,27,32,37,42,47,52,57,62,67,72,77,82,87,92,97|3,8,13,18,23,28,33,38,43,48,53,58,63,68,73,78,83,88,93,98|"
     "4,9,14,19,24,29,34,39,44,49,54,59,64,69,74,79,84,89,94,99",
     "0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75,80,85,90,95|1,6,11,16,21,26,31,36,41,46,51,56,61,66,71,76,81,86,91,96|"
     "2,7,12,17,22,27,32,37,42,47,52,57,62,67,72,77,82,87,92,97|3,8,13,18,23,28,33,38,43,48,53,58,63,68,73,78,83,88,93,98|"
     "4,9,14,19,24,29,34,39,44,49,54,59,64,69,74,79,84,89,94,99"},
    {"ThreeThreadsBraidedInOneBatch", braided, 62, Arrival::Shuffled, "0-61", "0-61"},
    {"ThreeThreadsBraidedLate", braided, 20, Arrival::OldestFirst, "0-61", "0-61"},
    {"ThreeThreadsBraidedNewestFirst", braided, 7, Arrival::NewestFirst, "0-61", "0-61"},
    // No references at all: no reference thread; one subject thread.
    {"OneSubjectNoReferences", cron, 25, Arrival::NewestFirst, "", "0-59"},
};

class ThreadShapes : public MessageStoreTest, public ::testing::WithParamInterface<ShapeCase> {
 public:
  QList<LightModelPtr> records;  // by message number

  void arrive(const ShapeCase& c) {
    const QList<Shaped> shaped = c.messages();
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-05-01T08:00:00Z"), Qt::ISODate);
    records.clear();
    for (const Shaped& m : shaped) {
      QStringList references, inReplyTo;
      for (int k : m.references) references << idOf(k);
      for (int k : m.inReplyTo) inReplyTo << idOf(k);
      records << message(idOf(m.n), start.addSecs(60 * m.n).toString(Qt::ISODate), m.subject, references, inReplyTo,
                         QStringLiteral("ann@example.org"), m.n + 1);
    }
    QList<LightModelPtr> order = records;
    if (c.arrival == Arrival::Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(42));
    QList<QList<LightModelPtr>> batches;
    for (qsizetype at = 0; at < order.size(); at += c.batch) batches << order.mid(at, c.batch);
    if (c.arrival == Arrival::NewestFirst) std::reverse(batches.begin(), batches.end());
    for (const QList<LightModelPtr>& batch : batches) ASSERT_EQ(add(batch, inbox, false).inserted.size(), batch.size());
  }

  // The threads as `threadOf` puts the records in, checked against the table's form.
  void expectThreads(const char* expected, const std::function<qint64(const LightModelPtr&)>& threadOf, const char* what) {
    const QList<QList<int>> groups = groupsOf(expected);
    QSet<int> listed;
    QSet<qint64> seen;
    for (const QList<int>& group : groups) {
      const qint64 thread = threadOf(records[group.first()]);
      EXPECT_GT(thread, 0) << what << " of " << group.first();
      EXPECT_FALSE(seen.contains(thread)) << what << " " << thread << " holds two of the table's threads";
      seen.insert(thread);
      for (int n : group) {
        listed.insert(n);
        EXPECT_EQ(threadOf(records[n]), thread) << what << " of " << n;
      }
    }
    for (int n = 0; n < records.size(); ++n) {
      if (!listed.contains(n)) {
        EXPECT_EQ(threadOf(records[n]), 0) << what << " of " << n;
      }
    }
  }
};

TEST_P(ThreadShapes, EndInTheThreadsOfTheTable) {
  const ShapeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(arrive(c));
  // Reference threads: in the records, in their rows, and for every id in Thread.
  expectThreads(c.threads, [](const LightModelPtr& r) { return r->threadid(); }, "record");
  expectThreads(c.threads, [&](const LightModelPtr& r) { return messageColumn(r->rowid(), QStringLiteral("threadid")).toLongLong(); },
                "row");
  expectThreads(c.threads, [&](const LightModelPtr& r) {
    return data(QStringLiteral("select threadid from Thread where messageid = ?"), {r->extReal()->messageId.get()})
        .value(0).value(QStringLiteral("threadid"), 0).toLongLong();
  }, "Thread row");
  // Each thread's in-memory list holds its members, newest first.
  for (const QList<int>& group : groupsOf(c.threads)) {
    QList<LightModelPtr> expected;
    for (int n : group) expected.prepend(records[n]);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
    EXPECT_EQ(rowidsOf(messages->threading().members().Members(records[group.first()]->threadid())), rowidsOf(expected))
        << group.first();
  }
  // Subject threads, in the rows.
  expectThreads(c.subjectThreads,
                [&](const LightModelPtr& r) { return messageColumn(r->rowid(), QStringLiteral("threadidSubj")).toLongLong(); },
                "subject row");

  // After a restart the load makes the same threads from the rows.
  restart();
  for (LightModelPtr& r : records) r = store->index().LightMessageForRowId(r->rowid());
  ASSERT_FALSE(records.contains(nullptr));
  expectThreads(c.threads, [](const LightModelPtr& r) { return r->threadid(); }, "loaded record");
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadShapes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skylark::testing
