// The application event filter behind the local monitors and the key equivalents.
#include "platform/ui/KEventMonitor.h"

#include <QCoreApplication>
#include <QInputEvent>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace skylark {

KEventMonitor& KEventMonitor::shared() {
  static auto* monitor = new KEventMonitor;  // never destroyed: the application may outlive us
  return *monitor;
}

KEventMonitor::KEventMonitor() = default;

namespace {

QPointer<QObject>& receiverSlot() {
  static QPointer<QObject> receiver;
  return receiver;
}

// The key's receiver for the length of one round, restored after it (a handler may run a
// nested round, as a modal question does).
class ReceiverRound {
 public:
  explicit ReceiverRound(QObject* receiver) : before_(receiverSlot()) { receiverSlot() = receiver; }
  ~ReceiverRound() { receiverSlot() = before_; }
  ReceiverRound(const ReceiverRound&) = delete;
  ReceiverRound& operator=(const ReceiverRound&) = delete;

 private:
  QPointer<QObject> before_;
};

}  // namespace

QObject* KEventMonitor::keyReceiver() { return receiverSlot().data(); }

std::uint64_t KEventMonitor::addLocalMonitor(unsigned mask, Handler handler) {
  if (!handler || !mask) return 0;
  monitors_.push_back(Monitor{++lastToken_, mask, std::move(handler)});
  updateInstalled();
  return lastToken_;
}

void KEventMonitor::removeMonitor(std::uint64_t token) {
  std::erase_if(monitors_, [token](const Monitor& m) { return m.token == token; });
  updateInstalled();
}

void KEventMonitor::setKeyEquivalentHandler(std::function<bool(QKeyEvent*)> handler) {
  keyEquivalents_ = std::move(handler);
  updateInstalled();
}

void KEventMonitor::setKeySink(QObject* sink, std::function<bool(QKeyEvent*)> take) {
  sink_ = sink;
  sinkTake_ = sink ? std::move(take) : nullptr;
  updateInstalled();
}

void KEventMonitor::clearKeySink(const QObject* sink) {
  if (sink_ != sink && sink_) return;
  sink_ = nullptr;
  sinkTake_ = nullptr;
  updateInstalled();
}

void KEventMonitor::updateInstalled() {
  const bool wanted = !monitors_.empty() || keyEquivalents_ || sink_;
  if (wanted == installed_ || !QCoreApplication::instance()) return;
  if (wanted) {
    QCoreApplication::instance()->installEventFilter(this);
  } else {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  installed_ = wanted;
}

QKeyEvent KEventMonitor::FakeEvent() {
  return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, kFakeKeyCode, kFakeKeyCode, 0,
                   QStringLiteral(" "));
}

bool KEventMonitor::isFakeEvent(const QKeyEvent* event) {
  return event && event->nativeVirtualKey() == kFakeKeyCode && event->key() == Qt::Key_unknown;
}

bool KEventMonitor::isPropagation(const QObject* watched) const {
  // The same event again, now at an ancestor of the widget that had it first.
  const auto* first = qobject_cast<const QWidget*>(lastReceiver_.data());
  for (const QWidget* w = first ? first->parentWidget() : nullptr; w; w = w->parentWidget())
    if (w == watched) return true;
  return false;
}

bool KEventMonitor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const unsigned kind = type == QEvent::KeyPress ? unsigned(KeyDown) : type == QEvent::MouseButtonPress ? unsigned(MouseDown) : 0u;
  if (!kind) return false;
  // A window hands its presses on to its widgets: they are seen there.
  if (watched->isWindowType()) return false;
  if (event == lastEvent_ && isPropagation(watched)) return lastConsumed_;
  lastEvent_ = event;
  lastReceiver_ = watched;
  lastConsumed_ = false;
  if (kind == KeyDown && isFakeEvent(static_cast<QKeyEvent*>(event))) return false;

  // A recording recorder hears every key first: what the user types is recorded, never obeyed.
  if (kind == KeyDown && sink_ && sinkTake_) {
    const auto take = sinkTake_;  // the sink may clear itself while it takes the key
    if (take(static_cast<QKeyEvent*>(event))) {
      lastConsumed_ = true;
      return true;
    }
  }

  const ReceiverRound round(kind == KeyDown ? watched : nullptr);
  // A copy: a handler may add or remove monitors.
  const std::vector<Monitor> monitors = monitors_;
  for (const Monitor& m : monitors) {
    if ((m.mask & kind) && m.handler(event)) {
      lastConsumed_ = true;
      return true;
    }
  }
  // An open menu takes its own keys (arrows, return, letters).
  if (kind == KeyDown && keyEquivalents_ && !qobject_cast<QMenu*>(watched) &&
      keyEquivalents_(static_cast<QKeyEvent*>(event))) {
    lastConsumed_ = true;
    return true;
  }
  return false;
}

}  // namespace skylark
