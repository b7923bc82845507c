// The spam filter over bogofilter, a program of its own with the user's word list in the data
// folder (General/bogofilter, so a ~/.bogofilter of the user's stays untouched). New mail is
// scored in batches, one child per at most 200 messages, at most four children at once; the
// verdicts S, H and U score 100, 0 and 50. Training registers each message once: what a message
// was trained as is remembered by the digest of its Message-ID, so training it again as the same
// class changes nothing, and as the other class moves it there. Every child goes through ProcessRunner.
#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/Logic.h"
#include "core/SpamBatchScoring.h"
#include "platform/foundation/Error.h"

namespace skylark {

class SerialQueue;

class BogofilterSpam final : public SpamFilter, public SpamBatchScoring, public std::enable_shared_from_this<BogofilterSpam> {
 public:
  static constexpr int kBatch = 200;
  // Scoring reads the word list only: this many children score their batches side by side.
  static constexpr int kScoringChildren = 4;
  static constexpr qsizetype kLargestMessage = 4 << 20;  // a longer text is judged by its start
  enum class Kind { Good, Spam };

  struct Options {
    QString wordListFolder;                       // made when missing
    QString program = QStringLiteral("bogofilter");
    // Said once per run when the filter fails (a notice for the user); every failure is logged.
    std::function<void(const QString&)> notice;
  };
  static std::shared_ptr<BogofilterSpam> create(Options options);
  // Whether the program is there to run; the preference's reason when it is not.
  static bool installed(const QString& program = QStringLiteral("bogofilter"));
  static QString missingReason();

  bool enabled() const override { return enabled_.load(); }
  void setEnabled(bool value) override { enabled_.store(value); }
  void ActivateSpamSieve() override {}
  void DeActivateSpamSieve() override {}

  // Blocking: back-end threads only.
  qint64 getScoreForMessage(const QByteArray& rawMessage) override;
  QList<qint64> getScoresForMessages(const QList<QByteArray>& rawMessages) override;
  // Queued on the filter's own queue; the caller goes on at once.
  void addToGoodMessages(const QList<QByteArray>& rawMessages) override;
  void addToSpamMessages(const QList<QByteArray>& rawMessages) override;

  // The same, run now on the caller's thread, whatever `enabled` says (tests, the queue's work):
  // how many messages changed class.
  [[nodiscard]] Error train(const QList<QByteArray>& rawMessages, Kind kind, int* changed = nullptr);
  [[nodiscard]] Error scores(const QList<QByteArray>& rawMessages, QList<qint64>* out);
  // Waits for the training queued so far (tests).
  void drain();

  // What a message was trained as, by its Message-ID's digest; none when never.
  std::optional<Kind> trainedAs(const QByteArray& rawMessage) const;
  qint64 childrenStarted() const { return children_.load(); }
  const QString& wordListFolder() const { return options_.wordListFolder; }

  static qint64 scoreOfVerdict(QChar verdict);
  static QByteArray messageKey(const QByteArray& rawMessage);

 private:
  explicit BogofilterSpam(Options options);
  Error run(const QStringList& arguments, const QList<QByteArray>& files, QByteArray* output);
  Error scoreBatch(const QList<QByteArray>& batch, QList<qint64>* out);
  void failed(const Error& error);
  void loadClasses();
  Error saveClasses();

  Options options_;
  std::atomic<bool> enabled_{false};
  std::atomic<qint64> children_{0};
  std::atomic<bool> noticed_{false};
  std::shared_ptr<SerialQueue> queue_;
  // Training changes the word list alone; scoring children read it side by side.
  mutable std::shared_mutex mutex_;
  QHash<QByteArray, Kind> classes_;  // guarded by mutex_
  bool classesLoaded_ = false;       // guarded by mutex_
};

}  // namespace skylark
