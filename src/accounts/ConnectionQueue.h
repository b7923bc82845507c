// The background prefetch of the bodies and sender pictures of the messages on screen: a body
// pass every second and a picture pass every two, while the program is in front, its window
// shown, the list ready, the network up and the machine awake. At most one download per pass,
// in this order: an open message window's conversation, the selection, the selected message's
// conversation, the visible rows. A body that keeps failing waits longer before each new try.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "model/LightModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DispatchTimer;
class SerialQueue;

// What the prefetch reads of the windows, the list and the accounts (the interface layers
// implement it), and how it downloads.
class PrefetchSource {
 public:
  enum class Backend { Imap, Exchange, Other };
  virtual ~PrefetchSource() = default;
  virtual bool startedLogic() const = 0;
  virtual bool mainWindowVisible() const = 0;
  virtual bool listReady() const = 0;
  virtual bool selectedFolderIsLocal() const = 0;
  virtual bool showImages() const = 0;
  // The conversation of the message window in front, empty when none is.
  virtual QList<LightModelPtr> keyWindowConversation() const = 0;
  virtual QList<LightModelPtr> selectedMessages() const = 0;
  virtual QList<LightModelPtr> readingPaneConversation() const = 0;
  // Read on the main thread by the implementation.
  virtual QList<LightModelPtr> visibleRowMessages() const = 0;
  virtual bool accountStarted(const LightModel& message) const = 0;
  virtual Backend backendOf(const LightModel& message) const = 0;
  // Returns when the download has ended. `asked`: a message the user has open (a window, the
  // selection, the conversation being read), fetched ahead of everything; else a row merely on
  // screen, fetched below the sync.
  virtual Error fetchBody(const LightModelPtr& message, bool asked) = 0;
  // Whether a look-up was started for a sender whose picture was not known.
  virtual bool searchIcon(const LightModelPtr& message) = 0;
};

class ConnectionQueue {
 public:
  // The timers run on the background queue, on `clock` (the system clock when empty).
  ConnectionQueue(std::shared_ptr<PrefetchSource> source, std::shared_ptr<Clock> clock = {});
  ~ConnectionQueue();
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;

  static std::shared_ptr<ConnectionQueue> sharedConnectionQueue();
  static void setShared(const InstallKey& key, std::shared_ptr<ConnectionQueue> queue);

  // The application came to the front (true) or another one did; repeats change nothing.
  void ForemostAppActivated(bool ours);
  bool suspended() const { return supsend_.load(); }

  // Messages whose body is being downloaded, by Message-ID; nothing for a message without one.
  void AddBodingforMessage(const LightModelPtr& message);
  void CleanBodingforMessage(const LightModelPtr& message);
  bool HasBodingforMessage(const LightModelPtr& message) const;

  // One pass each (the timers call them when the conditions hold).
  void BodyLoop();
  void IconLoop();

  // A failed body waits 5 s, then twice as long after each further failure, at most 10 min.
  static std::chrono::seconds backoffAfter(int failures);

 private:
  bool conditionsHold() const;
  bool bodyMissing(LightModel& m) const;
  bool bodyCandidate(const LightModelPtr& m) const;
  bool iconCandidate(const LightModelPtr& m) const;
  bool fetch(const LightModelPtr& m, bool asked);
  bool coolingDown(const QString& messageId) const;

  std::shared_ptr<PrefetchSource> source_;
  std::shared_ptr<Clock> clock_;
  std::atomic<bool> supsend_{false}, bodyExecuting_{false}, iconExecuting_{false};
  std::shared_ptr<DispatchTimer> bodyTimer_, iconTimer_;
  mutable std::mutex mutex_;  // boding_ and failures_
  QSet<QString> boding_;
  struct Failure {
    int count = 0;
    Clock::Duration retryAt{0};
  };
  QHash<QString, Failure> failures_;
  std::shared_ptr<SerialQueue> queueActive_;
  struct Gate {
    std::shared_mutex mutex;
    bool closed = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace skylark
