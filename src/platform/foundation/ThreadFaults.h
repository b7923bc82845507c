// The two threading rules the queues check for themselves: the main thread never waits while it
// serves its event loop, and a block that fails with nobody to tell is a fault, not finished work.
// A debug build and every test run abort on a fault (SKYLARK_THREAD_FAULTS=abort asks for it in any
// build, =log turns it off); otherwise each is an error line with its stack, once per place.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace skylark {

class ThreadFaults {
 public:
  ThreadFaults() = delete;
  using Handler = std::function<void(const QString& line)>;

  // A broken rule. The handler in place answers it; by default it aborts when fatal() is on.
  static void report(const QString& line);
  // Replaces the handler (null: the default); answers the previous one. For tests that record.
  static Handler setHandler(Handler handler);
  // Whether the default handler aborts (a debug build or a test run unless SKYLARK_THREAD_FAULTS=log,
  // any build with SKYLARK_THREAD_FAULTS=abort, or a test that asks).
  static void setFatal(bool fatal);
  static bool fatal();

  // Called by every waiting call before it waits; `what` names the wait ("the queue \"db\"").
  // A fault when the caller is the main thread serving its event loop (inside a loop or a main-
  // queue block) outside an allowance. Start-up before the loop runs waits as the launch must.
  static void checkWait(const QString& what);
  // Whether the calling thread is the main thread serving its event loop.
  static bool mainThreadServing();

  // The one named, bounded exception: while it lives, the main thread may wait, for at most
  // `limit` in all; a longer wait is reported when the allowance ends. Quit uses it to close the
  // stores, whose queues it must drain before the process ends.
  class Allowance {
   public:
    Allowance(QString reason, std::chrono::milliseconds limit);
    ~Allowance();
    Allowance(const Allowance&) = delete;
    Allowance& operator=(const Allowance&) = delete;
    // What is left of the allowances in force on this thread (the least of them; zero once one
    // is spent); the largest duration when none is. Waits inside one take their bounds from it,
    // so that every step of the quit gets its turn within the limit.
    static std::chrono::milliseconds remaining();

   private:
    QString reason_;
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point start_;
    Allowance* previous_;
  };
  // The allowance in force on this thread, or null.
  static const QString* allowance();
};

}  // namespace skylark
