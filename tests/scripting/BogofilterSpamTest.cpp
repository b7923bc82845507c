// The spam filter over the real bogofilter: a word list trained on a corpus of its own scores a
// fresh batch (its spam half 100, the rest 0) with one child per 200 messages; training a message
// again as the other class moves its words there, and training it twice changes nothing; a
// missing program is said once and leaves every score 0.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "scripting/BogofilterSpam.h"
#include "support/SpamCorpus.h"

using namespace skylark;

namespace {

QByteArray message(int n, bool spam, QRandomGenerator& random, const QString& extra = {}) {
  return skylark::testing::corpusMessage(n, spam, random, extra);
}

// The word list as bogoutil dumps it, without the dates (a dump on another day differs there).
QString dump(const QString& folder) {
  QProcess p;
  p.start(QStringLiteral("bogoutil"), {QStringLiteral("-d"), folder + QStringLiteral("/wordlist.db")});
  p.waitForFinished(30'000);
  QStringList lines;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines << line.section(QLatin1Char(' '), 0, 2);
  return lines.join(QLatin1Char('\n'));
}

// One token's spam and good counts in the dump.
std::pair<int, int> counts(const QString& dumped, const QString& token) {
  for (const QString& line : dumped.split(QLatin1Char('\n')))
    if (line.section(QLatin1Char(' '), 0, 0) == token) return {line.section(QLatin1Char(' '), 1, 1).toInt(), line.section(QLatin1Char(' '), 2, 2).toInt()};
  return {0, 0};
}

class BogofilterSpamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BogofilterSpam::installed()) {
      if (qEnvironmentVariable("CI") == QStringLiteral("true")) FAIL() << "SKYLARK_MISSING_PEER bogofilter (scripts/setup-deps)";
      GTEST_SKIP() << "bogofilter is not installed (scripts/setup-deps)";
    }
    ASSERT_TRUE(dir_.isValid());
    BogofilterSpam::Options options;
    options.wordListFolder = dir_.filePath(QStringLiteral("General/bogofilter"));
    filter_ = BogofilterSpam::create(options);
    filter_->setEnabled(true);
  }
  QTemporaryDir dir_;
  std::shared_ptr<BogofilterSpam> filter_;
  QRandomGenerator random_{20261229};
};

}  // namespace

TEST_F(BogofilterSpamTest, AFreshBatchScoresItsSpamHalfHundredInOneChildPer200) {
  QList<QByteArray> spam, good;
  for (int i = 0; i < 60; ++i) spam << message(i, true, random_), good << message(i, false, random_);
  ASSERT_FALSE(filter_->train(spam, BogofilterSpam::Kind::Spam));
  ASSERT_FALSE(filter_->train(good, BogofilterSpam::Kind::Good));
  const qint64 trainedWith = filter_->childrenStarted();
  EXPECT_EQ(trainedWith, 2);

  // 250 new messages, spam and good in turn: two children.
  QList<QByteArray> fresh;
  for (int i = 0; i < 250; ++i) fresh << message(1000 + i, i % 2 == 0, random_);
  const QList<qint64> scores = filter_->getScoresForMessages(fresh);
  ASSERT_EQ(scores.size(), 250);
  EXPECT_EQ(filter_->childrenStarted() - trainedWith, 2);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(scores[i], i % 2 == 0 ? 100 : 0) << i;
  // Off: nothing is asked, everything scores 0.
  filter_->setEnabled(false);
  EXPECT_EQ(filter_->getScoresForMessages(fresh.mid(0, 3)), (QList<qint64>{0, 0, 0}));
  EXPECT_EQ(filter_->childrenStarted() - trainedWith, 2);
}

TEST_F(BogofilterSpamTest, TrainingAgainAsTheOtherClassMovesTheMessageAndTwiceChangesNothing) {
  QList<QByteArray> corpus;
  for (int i = 0; i < 20; ++i) corpus << message(i, true, random_);
  ASSERT_FALSE(filter_->train(corpus, BogofilterSpam::Kind::Spam));
  const QByteArray marked = message(500, true, random_, QStringLiteral("zyxmarkerword"));
  int changed = -1;
  ASSERT_FALSE(filter_->train({marked}, BogofilterSpam::Kind::Spam, &changed));
  EXPECT_EQ(changed, 1);
  const QString folder = filter_->wordListFolder();
  const QString once = dump(folder);
  EXPECT_EQ(counts(once, QStringLiteral("zyxmarkerword")), std::make_pair(1, 0));

  // Twice as spam: the word counts stay as they were.
  ASSERT_FALSE(filter_->train({marked, marked}, BogofilterSpam::Kind::Spam, &changed));
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(dump(folder), once);

  // As good: out of spam, into good; remembered across a new filter over the same list.
  ASSERT_FALSE(filter_->train({marked}, BogofilterSpam::Kind::Good, &changed));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(counts(dump(folder), QStringLiteral("zyxmarkerword")), std::make_pair(0, 1));
  BogofilterSpam::Options options;
  options.wordListFolder = folder;
  const auto again = BogofilterSpam::create(options);
  EXPECT_EQ(again->trainedAs(marked), BogofilterSpam::Kind::Good);
  EXPECT_EQ(again->trainedAs(message(501, true, random_)), std::nullopt);

  // The queued training runs off the caller's thread and ends the same way.
  again->setEnabled(true);
  again->addToSpamMessages({marked});
  again->drain();
  EXPECT_EQ(counts(dump(folder), QStringLiteral("zyxmarkerword")), std::make_pair(1, 0));
}

TEST_F(BogofilterSpamTest, AMissingProgramIsSaidOnceAndScoresNothing) {
  QStringList notices;
  BogofilterSpam::Options options;
  options.wordListFolder = dir_.filePath(QStringLiteral("missing"));
  options.program = QStringLiteral("skylark-no-such-bogofilter");
  options.notice = [&](const QString& text) { notices << text; };
  const auto missing = BogofilterSpam::create(options);
  missing->setEnabled(true);
  EXPECT_FALSE(BogofilterSpam::installed(options.program));
  EXPECT_EQ(missing->getScoresForMessages({message(1, true, random_), message(2, true, random_)}), (QList<qint64>{0, 0}));
  EXPECT_EQ(missing->getScoreForMessage(message(3, true, random_)), 0);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.first().contains(QStringLiteral("not installed"))) << notices.first().toStdString();
  // Nothing is remembered as trained that was not.
  EXPECT_TRUE(missing->train({message(4, true, random_)}, BogofilterSpam::Kind::Spam));
  EXPECT_EQ(missing->trainedAs(message(4, true, random_)), std::nullopt);
}
