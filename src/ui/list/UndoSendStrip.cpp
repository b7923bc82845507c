// The Undo bar's state.
#include "ui/list/UndoSendStrip.h"

#include <QCoreApplication>

#include <cmath>

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("UndoSendStrip", text); }
}  // namespace

UndoSendStrip::UndoSendStrip(std::shared_ptr<UndoSendPort> port) : port_(std::move(port)) {}

QString UndoSendStrip::text() const {
  switch (mode_) {
    case Mode::Hidden: return {};
    case Mode::Counting: return tr("Sending in %1 s").arg(seconds_);
    case Mode::AlreadySending: return tr("Already sending");
    case Mode::Said: return said_;
  }
  return {};
}

QString UndoSendStrip::buttonTitle() const {
  switch (mode_) {
    case Mode::Counting: return tr("Undo");
    case Mode::AlreadySending: return tr("Cancel");
    default: return {};
  }
}

QString UndoSendStrip::caption() const {
  const QString button = buttonTitle();
  return button.isEmpty() ? text() : QStringLiteral("%1 \u2014 %2").arg(text(), button);
}

void UndoSendStrip::show(Mode mode, qint64 rowid, int seconds, QString said) {
  const bool same = mode == mode_ && rowid == rowid_ && seconds == seconds_ && said == said_;
  mode_ = mode;
  rowid_ = rowid;
  seconds_ = seconds;
  said_ = std::move(said);
  if (!same && changed_) changed_();
}

bool UndoSendStrip::refresh() {
  const Mode oldMode = mode_;
  const qint64 oldRow = rowid_;
  const int oldSeconds = seconds_;
  const QList<UndoSendPort::Offer> offers = port_ ? port_->offers() : QList<UndoSendPort::Offer>{};
  if (offers.isEmpty()) {
    show(Mode::Hidden, 0, 0);
    return oldMode != mode_;
  }
  const UndoSendPort::Offer& newest = offers.last();
  // A refusal stays in view until its message's offer goes (sent, failed or cancelled).
  if (mode_ == Mode::Said && rowid_ == newest.rowid) return false;
  const double left = newest.sendAfter - port_->now();
  if (left > 0 && newest.rowid != refusedRow_) show(Mode::Counting, newest.rowid, int(std::ceil(left)));
  else show(Mode::AlreadySending, newest.rowid, 0);
  return oldMode != mode_ || oldRow != rowid_ || oldSeconds != seconds_;
}

void UndoSendStrip::press() {
  if (!port_ || pressing_ || (mode_ != Mode::Counting && mode_ != Mode::AlreadySending)) return;
  const qint64 rowid = rowid_;
  const bool undoing = mode_ == Mode::Counting;
  pressing_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto answered = [this, alive, rowid, undoing](const QString& why) {
    if (alive.expired()) return;
    pressing_ = false;
    if (why.isEmpty()) {
      // Taken back or cancelled: the bar has nothing more to say about this message.
      port_->dismiss(rowid);
      refresh();
      return;
    }
    if (undoing) {
      // Too late to take it back: from now on the bar offers Cancel, which still stops it until
      // it is handed to the server.
      refusedRow_ = rowid;
      show(Mode::AlreadySending, rowid, 0);
      return;
    }
    show(Mode::Said, rowid, 0, why);
  };
  if (undoing) port_->undo(rowid, answered);
  else port_->cancel(rowid, answered);
}

}  // namespace skylark
