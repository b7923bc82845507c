// The sheet that shows how far the rebuild of a POP account's store has come: "Detecting
// Messages 3/120" over a drawn grey bar. It draws only what the rebuild posts: "REBUILD_POP3"
// notices on the default centre, each with a two-number list [messages re-added, messages in
// all], from any thread. The numbers are taken where they are posted and drawn on the main
// thread at most 30 times a second, so a fast rebuild never floods the main queue.
//
// The rebuild itself plugs in as a `RebuildStarter`: it is handed the account and a completion
// to call once (from any thread) when it has ended, whatever ended it; the sheet then closes.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "ui/main/ManageView.h"

namespace skylark {

class AccountModel;
class KTextField;
class Panel;

inline const QString kRebuildPop3 = QStringLiteral("REBUILD_POP3");

// The notice a rebuild posts after each message it re-adds.
Notification RebuildPop3Notice(qint64 count, qint64 total);

// Starts the rebuild of the account; `ended` is called exactly once, on any thread.
using RebuildStarter = std::function<void(const std::shared_ptr<AccountModel>& account, std::function<void()> ended)>;

class RebuildView : public ManageView {
 public:
  static constexpr double kWidth = 420, kHeight = 130;
  static constexpr int kDrawEveryMs = 33;

  explicit RebuildView(const QRectF& frame = QRectF(0, 0, kWidth, kHeight));
  ~RebuildView() override;
  void BasicLayout() override;

  // The notice's handler, on the posting thread: anything but a list of exactly two numbers is
  // ignored; otherwise the numbers are kept and a draw is asked for on the main thread.
  void Rebuild(const Notification& notification);

  // The percentage the bar shows, 0 until the first notice.
  qint64 rebuildingProgress() const { return rebuildingProgress_; }
  void setRebuildingProgress(qint64 percent);
  KTextField* linkDesk() const { return linkDesk_; }
  // How many times the main thread has taken new numbers.
  int draws() const { return draws_; }

  // count × 100 / total, truncated; 0 for a total of 0 or less.
  static qint64 percentFor(qint64 count, qint64 total);
  // "Detecting Messages 3/120".
  static QString textFor(qint64 count, qint64 total);
  // The bar's fill width for a sheet of that width: P of the drawing (the percentage kept
  // within 0 to 100, so the fill never leaves its track).
  static qint64 fillWidth(qint64 percent, double sheetWidth);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

  // Opens the sheet in a titled panel "Rebuild Pop" over `parent`, modal for that window, and
  // starts the rebuild; the panel closes once the rebuild has ended. Nothing when `start` is
  // unset. The main thread runs no loop of its own meanwhile.
  static Panel* Show(QWidget* parent, const std::shared_ptr<AccountModel>& account, const RebuildStarter& start);

 private:
  // The newest numbers, written by the posting thread and read on the main thread; shared, so a
  // notice still being handled while the sheet goes touches nothing of the view.
  struct Latest {
    std::mutex lock;
    qint64 count = 0, total = 0;
    std::atomic<bool> pending{false};
  };
  static void take(const std::shared_ptr<Latest>& latest, QPointer<RebuildView> view, const Notification& notification);
  void takeLatest();

  KTextField* linkDesk_ = nullptr;
  qint64 rebuildingProgress_ = 0;
  int draws_ = 0;
  std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
  NotificationCenter::Token observer_;
  QElapsedTimer sinceDraw_;
};

}  // namespace skylark
