// The Undo bar's state: the newest message the user just sent, counting down its send delay
// ("Sending in 10 s" with Undo), then, once its due time has passed, "Already sending" with
// Cancel, which works until the message is handed to the server. The countdown is read from the
// stored due time against the outbox's clock each time the bar is refreshed; nothing sleeps.
// Headless; the main thread.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class UndoSendPort {
 public:
  struct Offer {
    qint64 rowid = 0;
    QString subject;
    double sendAfter = 0;  // seconds since 1970 on the port's clock
  };
  virtual ~UndoSendPort() = default;
  // Newest last.
  virtual QList<Offer> offers() const = 0;
  virtual double now() const = 0;
  // Each answers on the main thread: "" when done, else what the user reads.
  virtual void undo(qint64 rowid, std::function<void(const QString& why)> done) = 0;
  virtual void cancel(qint64 rowid, std::function<void(const QString& why)> done) = 0;
  // The bar lets go of the offer (it was cancelled, or taken back elsewhere).
  virtual void dismiss(qint64 rowid) = 0;
};

class UndoSendStrip {
 public:
  enum class Mode { Hidden, Counting, AlreadySending, Said };

  explicit UndoSendStrip(std::shared_ptr<UndoSendPort> port);

  // Reads the offers and the time again; true when what the bar shows changed.
  bool refresh();
  Mode mode() const { return mode_; }
  bool visible() const { return mode_ != Mode::Hidden; }
  qint64 rowid() const { return rowid_; }
  // "Sending in 10 s", "Already sending", or the refusal the user must read.
  QString text() const;
  // "Undo", "Cancel", or empty when there is nothing to press.
  QString buttonTitle() const;
  // The bar read as one line: "Sending in 10 s — Undo".
  QString caption() const;
  int secondsLeft() const { return seconds_; }
  // Undo while counting down, Cancel once sending; the answer refreshes the bar.
  void press();
  // Told after every change of what is shown.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void show(Mode mode, qint64 rowid, int seconds, QString said = {});

  std::shared_ptr<UndoSendPort> port_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Mode mode_ = Mode::Hidden;
  qint64 rowid_ = 0;
  int seconds_ = 0;
  QString said_;
  qint64 refusedRow_ = 0;  // Undo came too late for this row: it shows Cancel from now on
  bool pressing_ = false;
  std::function<void()> changed_;
};

}  // namespace skylark
