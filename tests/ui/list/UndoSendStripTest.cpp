// The Undo bar's state over a scripted port: the countdown read from the due time, Undo while it
// runs, "Already sending" with Cancel once it has passed or Undo came too late, a refused Cancel
// said until the message's offer goes, and nothing shown once the message was taken back.
#include <gtest/gtest.h>

#include "ui/list/UndoSendStrip.h"

namespace skylark {
namespace {

// Answers synchronously: undo and cancel run their callback before they return, so a test can
// check the strip right after press() with no event loop.
struct ScriptedPort final : UndoSendPort {
  QList<Offer> list;
  // Seconds on the same scale as an offer's due time: an offer due at 1010 has 10 s left at the
  // start.
  double clock = 1000;
  QString undoAnswer, cancelAnswer;
  QStringList asked;
  QList<Offer> offers() const override { return list; }
  double now() const override { return clock; }
  void undo(qint64 rowid, std::function<void(const QString&)> done) override {
    asked << QStringLiteral("undo %1").arg(rowid);
    done(undoAnswer);
  }
  void cancel(qint64 rowid, std::function<void(const QString&)> done) override {
    asked << QStringLiteral("cancel %1").arg(rowid);
    done(cancelAnswer);
  }
  void dismiss(qint64 rowid) override {
    asked << QStringLiteral("dismiss %1").arg(rowid);
    // The offer leaves the list here, so a refresh after a dismiss no longer finds it.
    list.removeIf([rowid](const Offer& o) { return o.rowid == rowid; });
  }
};

TEST(UndoSendStrip, CountsDownFromTheDueTimeAndOffersCancelOnceItHasPassed) {
  auto port = std::make_shared<ScriptedPort>();
  UndoSendStrip strip(port);
  EXPECT_FALSE(strip.refresh());
  EXPECT_FALSE(strip.visible());
  port->list = {{7, QStringLiteral("Older"), 1003}, {8, QStringLiteral("Lunch"), 1010}};
  int told = 0;
  // Set after the first refresh, so only changes from the filled list onwards are counted.
  strip.setChanged([&] { ++told; });
  struct Step {
    double now;
    UndoSendStrip::Mode mode;
    const char* caption;
  };
  // The seconds left are rounded up: at 1003.5, 6.5 s remain and 7 is shown; at 1009.9, 0.1 s
  // still shows 1. At exactly 1010 nothing is left and the mode changes.
  const Step steps[] = {
      {1000, UndoSendStrip::Mode::Counting, "Sending in 10 s \u2014 Undo"},
      {1000.4, UndoSendStrip::Mode::Counting, "Sending in 10 s \u2014 Undo"},
      {1003.5, UndoSendStrip::Mode::Counting, "Sending in 7 s \u2014 Undo"},
      {1009.9, UndoSendStrip::Mode::Counting, "Sending in 1 s \u2014 Undo"},
      {1010, UndoSendStrip::Mode::AlreadySending, "Already sending \u2014 Cancel"},
  };
  for (const Step& s : steps) {
    port->clock = s.now;
    strip.refresh();
    EXPECT_EQ(strip.mode(), s.mode) << s.now;
    EXPECT_EQ(strip.caption().toStdString(), s.caption) << s.now;
    // Row 7 falls due at 1003, in the middle of the steps, and must not take the bar over.
    EXPECT_EQ(strip.rowid(), 8) << "the newest message is the one shown";
  }
  // Five refreshes, four changes: 1000.4 gives the same caption as 1000.
  EXPECT_EQ(told, 4) << "told only when what shows changes";
}

TEST(UndoSendStrip, EachAnswerToAPressLeavesTheBarAsTheUserMustSeeIt) {
  struct Case {
    const char* name;
    const char* undoAnswer;
    const char* cancelAnswer;
    bool pressTwice;
    UndoSendStrip::Mode mode;
    const char* caption;
    QStringList asked;
  };
  // The clock stays at 1000, ten seconds before the offer is due, so "Already sending" comes from
  // the port's answer and not from the time.
  const Case cases[] = {
      {"taken back", "", "", false, UndoSendStrip::Mode::Hidden, "", {"undo 8", "dismiss 8"}},
      {"too late to take back", "Already sending", "", false, UndoSendStrip::Mode::AlreadySending,
       "Already sending \u2014 Cancel", {"undo 8"}},
      {"then cancelled", "Already sending", "", true, UndoSendStrip::Mode::Hidden, "", {"undo 8", "cancel 8", "dismiss 8"}},
      {"too late to cancel", "Already sending", "Too late: the message was handed to the server", true, UndoSendStrip::Mode::Said,
       "Too late: the message was handed to the server", {"undo 8", "cancel 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = std::make_shared<ScriptedPort>();
    port->list = {{8, QStringLiteral("Lunch"), 1010}};
    port->undoAnswer = QString::fromUtf8(c.undoAnswer);
    port->cancelAnswer = QString::fromUtf8(c.cancelAnswer);
    UndoSendStrip strip(port);
    strip.refresh();
    strip.press();
    // The same button now asks for a cancel, since the first answer moved the strip to
    // AlreadySending.
    if (c.pressTwice) strip.press();
    EXPECT_EQ(strip.mode(), c.mode);
    EXPECT_EQ(strip.caption().toStdString(), c.caption);
    // Compares the whole list in order, so an extra request fails too; a refused cancel must not
    // dismiss the offer.
    EXPECT_EQ(port->asked, c.asked);
    // Refreshing while the offer stands keeps what was said; the offer's end hides the bar.
    strip.refresh();
    // With 10 s still on the clock, a refresh must not bring the countdown back.
    EXPECT_EQ(strip.mode(), c.mode);
    port->list.clear();
    strip.refresh();
    EXPECT_FALSE(strip.visible());
  }
}

}  // namespace
}  // namespace skylark
