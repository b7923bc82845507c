// Whether the program may quit now: composers with unsaved edits go back to the user, messages
// being sent, working accounts and long tasks holding quitting back are warned about, and the
// user may let the program finish that work hidden and then quit by itself (a scheduled quit).
// A quit the session asked for (a signal) asks nothing: the drafts are kept and the program ends.
#pragma once

#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KScheduler.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace skylark {

// Who asked for the quit. Only the user is asked questions: a signal or the session's end comes
// with nobody at the screen, and a question would hold the program until it is killed mid-send.
enum class QuitCause { User, Signal, SessionEnd };

// What the quit needs of the rest of the program. The main window supplies the real one; tests
// supply recorders. Calls marked "any thread" come from the scheduled quit's background queue.
class QuitPorts {
 public:
  virtual ~QuitPorts() = default;

  struct Composer {
    bool edited = false;  // its message has unsaved edits
    // Closes it as its close button would, asking when it must; `closed` answers whether the
    // window went (false: the user kept it). Main thread.
    std::function<void(std::function<void(bool closed)>)> close;
    // Keeps its draft on this computer without asking and closes it; `done` once the draft is
    // written or its write failed (logged). Main thread.
    std::function<void(std::function<void()> done)> keepAndClose;
  };
  // The open composer windows (main thread).
  virtual std::vector<Composer> composers() = 0;
  // How many local messages are being sent at this moment (any thread).
  virtual int sendingCount() = 0;
  // The addresses of the accounts whose connections run operations, in registry order (any thread).
  virtual QStringList workingAccounts() = 0;
  // Another component holds quitting back (saving the account or rule order; any thread).
  virtual bool heldBack() = 0;
  // An application-modal warning; the first button is the default. Answers the chosen button's
  // text (main thread).
  virtual QString runAlert(const QString& message, const QString& informative, const QStringList& buttons) = 0;
  virtual void hideWindows() = 0;  // main thread
  virtual void showWindows() = 0;  // main thread
  // Asks the application to terminate; it asks shouldTerminate() again (main thread).
  virtual void requestTerminate() = 0;
};

class QuitProtocol : public std::enable_shared_from_this<QuitProtocol> {
 public:
  enum class Reply { TerminateNow, Cancel };

  // The pause before the poll, the poll's interval, the wait between the decision and the
  // terminate request, and how long a scheduled quit waits before it asks whether to quit anyway.
  static constexpr KScheduler::Duration kPause = std::chrono::seconds(2);
  static constexpr KScheduler::Duration kPoll = std::chrono::seconds(1);
  static constexpr KScheduler::Duration kGrace = std::chrono::seconds(5);
  static constexpr KScheduler::Duration kAskAfter = std::chrono::seconds(60);

  // The poll runs on `pollQueue` (a lowest-priority queue of its own when none is given).
  // Shared, so that a poll tick already running when the owner lets go finishes safely.
  static std::shared_ptr<QuitProtocol> create(std::shared_ptr<QuitPorts> ports,
                                              std::shared_ptr<SerialQueue> pollQueue = nullptr);
  QuitProtocol(std::shared_ptr<QuitPorts> ports, std::shared_ptr<SerialQueue> pollQueue);
  ~QuitProtocol();
  QuitProtocol(const QuitProtocol&) = delete;
  QuitProtocol& operator=(const QuitProtocol&) = delete;

  // How long a quit the session asked for waits for the composers' drafts to be written.
  static constexpr KScheduler::Duration kKeepDraftsWait = std::chrono::seconds(5);

  // The application's question whether it may quit (main thread). Composers with unsaved edits
  // are asked one after another; while they are, the answer is Cancel, and once each has gone
  // (saved or discarded) the quit is asked for again. A composer the user keeps ends the quit.
  Reply shouldTerminate();
  // The session's quit: nothing is asked. Every edited composer's draft is kept and its window
  // closed; `ready` runs on the main thread once they are written, or after kKeepDraftsWait.
  void terminateForSession(std::function<void()> ready);
  // Lets the pending work finish with every window hidden, then quits (main thread).
  void scheduleQuit();
  // Nothing holds quitting back; asks nothing about composers (any thread).
  bool canQuit();
  // The user opened the program again: a scheduled quit that has not ended the program is
  // withdrawn and the windows come back. Answers whether one was withdrawn (main thread).
  bool reopen();

  // Why the last shouldTerminate() answered Cancel, in a few words for the log.
  const char* lastHold() const { return lastHold_; }

  // Quitting has begun: accounts start no new background work.
  bool terminating() const { return terminating_; }
  // The user quit in spite of a warning: the accounts keep their placeholder messages.
  bool dirtyClose() const { return dirtyClose_; }
  // The scheduled quit has decided.
  bool forceTermination() const { return forceTermination_; }
  // A scheduled quit is waiting or has decided.
  bool quitScheduled() const;

 private:
  enum class Answer { Wait, CompleteAndQuit, Quit };
  // `quit` is the third button's title ("Quit" unless the question says what quitting leaves).
  Answer ask(const QString& message, const QString& informative, const QString& quit = {});
  // Asks the composers from `next` on, one at a time; the quit is asked for again after the last.
  void askComposers(std::shared_ptr<std::vector<QuitPorts::Composer>> composers, std::size_t next);
  void startPoll(std::uint64_t generation);
  void tick(std::uint64_t generation);
  void askQuitNow(std::uint64_t generation);
  // Stops the pause, the poll and the minute's question.
  void stopWaitingLocked();
  void decideLocked();
  // Forgets the scheduled quit, its terminate request included.
  void withdrawLocked();

  std::shared_ptr<QuitPorts> ports_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> terminating_{false}, dirtyClose_{false}, forceTermination_{false};
  std::atomic<bool> userConfirmed_{false};  // "Quit now?" answered "Quit": warnings are over
  bool askingComposers_ = false;             // main thread
  const char* lastHold_ = "";                // main thread

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;  // a new one for every scheduled quit; stale blocks do nothing
  bool scheduled_ = false;
  std::shared_ptr<DispatchTimer> quitTimer_;
  std::uint64_t pauseId_ = 0, askId_ = 0, terminateId_ = 0;
};

}  // namespace skylark
