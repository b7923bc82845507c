// The send pipeline over the outbox store: due times instead of sleeping threads, one queue per
// outgoing server (host, port, user) with at most three transfers in the whole program, and the
// commit gate that makes a message sent once: 12 (being sent, safe to send again) becomes 19
// (outcome unknown) in the row just before the data's terminator goes out; a 19 is never sent
// again by itself. Classes of failure: a 5xx, a refused password or a size refusal waits with the
// server's words; a 4xx or a broken link before the gate is tried again with backoff, and given
// up after 24 hours. After the 250 the copy in Sent is the spool's bytes, then the row goes.
// Any thread; transfers run on the servers' queues, the timer's work on the scheduler's queue.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/Result.h"
#include "platform/foundation/Clock.h"
#include "send/LocalController.h"

namespace skylark {

class DispatchQueue;
class OutboxSendPass;
class SerialQueue;

// One connection to an outgoing server (SMTP, an Exchange account's own), kept for a queue run.
class OutboxLink {
 public:
  virtual ~OutboxLink() = default;
  // What a link's error says of the server's answer, whatever the link's kind: the server itself
  // answered (its words, not a broken link), and whether that answer refuses for good (the same
  // try meets it again) or for now. An error without them is judged by its own code.
  static void markAnswer(Error& e, bool answered, bool refusedForGood);
  static bool serverAnswered(const Error& e);
  static std::optional<bool> refusedForGood(const Error& e);
  // The data's envelope from its header, its Bcc field cut. `gate` runs just before the
  // terminator; `progress` with bytes sent and all.
  virtual Error send(const QByteArray& data, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> progress) = 0;
  // With an explicit envelope (a redirect's) the data goes to its recipients and no others. A
  // link that cannot do that refuses: the header's recipients are not the ones meant.
  virtual Error send(const QByteArray& data, const std::optional<SmtpEnvelope>& envelope, std::function<bool()> gate,
                     std::function<void(uint32_t, uint32_t)> progress) {
    if (envelope) return Error(kSkylarkErrorDomain, 1, QStringLiteral("This connection cannot send to an explicit envelope"));
    return send(data, std::move(gate), std::move(progress));
  }
  virtual void cancel() = 0;  // any thread
};

struct OutboxRoute {
  QString server;  // the queue's key
  std::function<std::unique_ptr<OutboxLink>()> connect;
};

// Where a message goes out: its identity's server; nothing when the identity is gone.
class OutboxRoutes {
 public:
  virtual ~OutboxRoutes() = default;
  virtual std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& message) = 0;
  // What the user reads when routeFor has nothing; empty: the identity is gone.
  virtual QString whyNoRoute(const OutboxRow& /*row*/) { return {}; }
};

// The account back end's part: the copy in Sent, and the search of Sent for a message whose
// outcome is unknown. Both block (a worker's thread).
// The copy in Sent waits: the account's server has no Sent folder (none flagged, none by name).
Error NoSentFolderError();
bool isNoSentFolder(const Error& e);

class OutboxCopies {
 public:
  virtual ~OutboxCopies() = default;
  // Whether the row's identity keeps a copy on its server at all; without one the message needs
  // no record of a pending copy after its 250.
  virtual bool wantsCopy(const OutboxRow& /*row*/, const LightModelPtr& /*message*/) { return true; }
  // `ret` 1 when the copy is there (or none is wanted); an error to try again later:
  // NoSentFolderError() when the account has no Sent folder to copy to yet.
  virtual Result copyToSent(const OutboxRow& row, const LightModelPtr& message) = 0;
  // Whether Sent holds the row's Message-ID; nothing when that cannot be told now.
  virtual std::optional<bool> foundInSent(const OutboxRow& row, const LightModelPtr& message) = 0;
  // Whether the row's account can be asked now. While it cannot (its connections are not up yet),
  // its copies and searches wait for OutboxScheduler::accountConnected instead of failing.
  virtual bool connected(const OutboxRow& /*row*/) { return true; }
};

class NoOutboxCopies final : public OutboxCopies {
 public:
  bool wantsCopy(const OutboxRow&, const LightModelPtr&) override { return false; }
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override {
    Result r;
    r.ret = 1;
    return r;
  }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
};

// What the user sees; any thread (the implementation moves to the main thread). Each defaults to nothing.
class OutboxEvents {
 public:
  virtual ~OutboxEvents() = default;
  virtual void started(const LightModelPtr& /*message*/) {}
  virtual void progress(const LightModelPtr& /*message*/, int /*percent*/) {}
  virtual void stopped(const LightModelPtr& /*message*/) {}
  // A failure the user must know of, with the server's words (a permanent one, an unknown outcome).
  virtual void failed(const LightModelPtr& /*message*/, const QString& /*text*/) {}
  virtual void sent(const LightModelPtr& /*message*/) {}
  // A sent message that leads to a record of its own (a reply's mark on the message it answers):
  // its row stays "sent" until `recorded` is called (once, any thread), so a kill before that
  // record leaves the row, and the next start asks again. followUp is asked once a row and run;
  // what it records must be harmless to record twice.
  virtual bool followsUp(const LightModelPtr& /*message*/) { return false; }
  virtual void followUp(const LightModelPtr& /*message*/, std::function<void()> recorded) { recorded(); }
};

class OutboxScheduler : public std::enable_shared_from_this<OutboxScheduler> {
 public:
  static constexpr int kMaxTransfers = 3;
  static constexpr double kGiveUpSeconds = 24 * 3600;
  // The texts the user reads.
  static QString unknownText();
  // After the last of kSentSearchTries searches of Sent that could not be made.
  static QString searchFailedText();
  static constexpr int kSentSearchTries = 3;
  // A message whose outcome is unknown and that Sent does not hold yet is looked for again this
  // many seconds after the first search (a server may file its copy late), then left to the user.
  static constexpr int kSentSearchAgainSeconds[] = {30, 120, 600};
  static QString tooLateText();
  static QString identityGoneText();
  static QString accountGoneText();
  static QString noServerText();

  struct Ports {
    std::shared_ptr<LocalController> store;
    std::shared_ptr<OutboxRoutes> routes;
    std::shared_ptr<OutboxCopies> copies = std::make_shared<NoOutboxCopies>();
    std::shared_ptr<OutboxEvents> events = std::make_shared<OutboxEvents>();
    std::shared_ptr<Clock> clock;  // the system clock when empty
    // The send plug-ins' pass over each message before it goes out; none: sent as built.
    std::shared_ptr<OutboxSendPass> sendPass;
    // Test runs: a pause before the commit, after it and between the 250 and its record, so
    // that kills and screenshots land in those windows.
    int windowDelayMs = 0;
  };
  static std::shared_ptr<OutboxScheduler> create(Ports ports);
  ~OutboxScheduler();

  // Takes up what the rows say after a start: queued messages, due times, copies in Sent to
  // make, and the Sent search for each message whose outcome is unknown.
  void start();
  void stop();  // no new transfer starts; running ones go on to their end

  // The quit: no new transfer starts; a transfer before its gate is stopped and its message goes
  // back to the queue (11), sent at the next start; a committed one is given `wait` on the
  // scheduler's clock for its answer, then its link is ended and it stays 19. `done` (any
  // thread, once) when no transfer is left and every answer is recorded.
  void finish(std::chrono::milliseconds wait, std::function<void()> done);
  // After stop or finish: waits up to `limit` for the runs, the answers' records and the copies
  // and searches under way to end, so that the store can close behind them; links still open
  // then are ended. False when something was still running at the limit.
  bool drain(std::chrono::milliseconds limit);
  // The account's connections came up: its copies in Sent and searches of Sent that waited for
  // them run now.
  void accountConnected(qint64 accRowId);

  // Seconds since 1970 on the scheduler's clock.
  double now() const;
  // A new message: built, stored and queued (or delayed). On any thread; the main thread only
  // hands values over and never waits (see enqueueAsync).
  LocalController::Enqueued enqueue(OutgoingMessage message, double delaySeconds);
  void enqueueAsync(OutgoingMessage message, double delaySeconds, std::function<void(LocalController::Enqueued)> done);
  // Looks at the stored due times again (the account's redo timer): what is due goes, the rest
  // keeps its time.
  void wake();
  // The network came back: the account's messages that failed on the way (temporary failures,
  // held while offline) and its Sent copies still to make go at once, whatever their due time.
  // 0: every account's.
  void networkReturned(qint64 accRowId = 0);

  // Before the gate a cancel wins and the message is not delivered (10, 11, 12 → 15); after it,
  // `why` says it is too late. With `remove` the cancelled message leaves the outbox, at once or,
  // when it is on the wire, as soon as its transfer has ended.
  bool cancel(qint64 rowid, QString* why = nullptr, bool remove = false);
  // Retry of a failed or cancelled message (14, 15 → 11).
  bool retry(qint64 rowid);
  // The three answers to 19: the same Message-ID again, the message counted as sent (its Sent copy
  // is made), or back to editing with a new Message-ID (its first form may have arrived).
  bool sendAgain(qint64 rowid);
  bool markAsSent(qint64 rowid);
  bool edit(qint64 rowid);

  // Servers' runs going on now (for tests).
  int running() const;
  // Messages whose transfer is under way now (picked, on the wire, or awaiting the server's
  // answer): what the quit question counts; `committed` only those past their gate.
  int transfers(bool committed = false) const;
  // Seconds until the next try after `failures` temporary failures: 2, 4, 8, 16, 32, 60 minutes,
  // then every hour.
  static double backoffSeconds(qint64 failures);

 private:
  explicit OutboxScheduler(Ports ports);
  struct Server;
  void arm();
  void tick();
  void retryWaiting(qint64 accRowId);
  void pump();
  void runServer(const QString& key);
  void closeWhenIdle(const std::shared_ptr<Server>& server);
  void transfer(const OutboxRow& row, const OutboxRoute& route, std::unique_ptr<OutboxLink>& link,
                const std::shared_ptr<SerialQueue>& answers);
  // After the 250: the row's record (deleted, or 17 with its copy in Sent or its follow-up to
  // make), then "sent".
  void recordAnswer(const OutboxRow& row, const LightModelPtr& lm);
  void afterSent(qint64 rowid);
  void lookInSent(qint64 rowid);
  // The next search of Sent for a row not found there, on the scheduler's clock (none after the last).
  void searchAgainLater(qint64 rowid);
  // The user decided about a row whose outcome was unknown: its failed searches are forgotten.
  void forgetSearches(qint64 rowid);
  // The row's record after the server's 250 was refused by the file: said, never "sent".
  void unrecorded(qint64 rowid, const LightModelPtr& lm, const Error& e);
  // True (and the row marked to wait) while the row's account cannot be asked.
  bool waitsForAccount(const OutboxRow& row);
  void fail(qint64 rowid, const QList<qint64>& from, const Error& e, const OutboxRow& row);
  void inform(const LightModelPtr& lm, const QString& text);
  // The row's account's queue for copies and searches (and intakes): one slow account never
  // holds up another's.
  void onWorker(qint64 rowid, std::function<void()> work);
  std::shared_ptr<SerialQueue> accountQueue(QHash<qint64, std::shared_ptr<SerialQueue>>& queues, qint64 accRowId, const char* what);
  // Runs when the transfer of `rowid` has ended, however it ended.
  void transferEnded(qint64 rowid);
  void checkFinished();
  // Ends every link still on the wire (the quit's time for answers is over).
  void endLinks();
  qint64 stateOf(qint64 rowid) const;

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;  // the timer's work
  double wallOffset_ = 0;
  mutable std::mutex mutex_;
  QHash<QString, std::shared_ptr<Server>> servers_;
  QHash<qint64, OutboxLink*> onTheWire_;  // the link of each message being sent
  QSet<qint64> transferring_;      // rows whose transfer runs, from its pick to its record
  QSet<qint64> removeWhenEnded_;   // cancelled on the wire and taken out once their transfer ends
  QSet<qint64> waitingForAccount_; // copies and searches waiting for their account's connections
  QHash<qint64, std::shared_ptr<SerialQueue>> workers_;  // by account
  QHash<qint64, std::shared_ptr<SerialQueue>> intakes_;  // by account
  std::function<void()> finished_;  // the quit's `done`, until no transfer is left
  std::uint64_t deadlineCall_ = 0;
  QSet<qint64> copying_;
  QHash<qint64, int> copyFailures_;
  QHash<qint64, int> searchFailures_;  // searches of Sent that could not be made, by row
  struct SearchAgain {
    Clock::Duration first{};  // the first search that did not find the row
    int done = 0;             // searches due since then, made or waiting
    std::uint64_t call = 0;   // the clock's call of the next one, 0 while none waits
  };
  QHash<qint64, SearchAgain> searchAgain_;
  QSet<qint64> followingUp_;  // rows whose follow-up was asked for and is not recorded yet
  QSet<qint64> followedUp_;   // rows whose follow-up is recorded: the copy in Sent may end them
  int running_ = 0;
  bool stopped_ = false;
  std::uint64_t timer_ = 0;
  std::int64_t timerAt_ = 0;
};

}  // namespace skylark
