// Local key-down and mouse-down monitors: an application event filter that sees each press once,
// before the window's views do, and may consume it. Then come the menus' key equivalents.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace skylark {

class KEventMonitor final : public QObject {
 public:
  enum Mask : unsigned { KeyDown = 1, MouseDown = 2 };
  // Answers true when it handled the event: the event then goes no further.
  using Handler = std::function<bool(QEvent* event)>;

  // The application's monitor (main thread; needs the application object).
  static KEventMonitor& shared();

  // Monitors run in the order they were added; the first that consumes the event ends the round.
  std::uint64_t addLocalMonitor(unsigned mask, Handler handler);
  void removeMonitor(std::uint64_t token);
  // The key equivalents of the menus, offered every key press no monitor consumed.
  void setKeyEquivalentHandler(std::function<bool(QKeyEvent*)> handler);
  // A control that takes every key press while it is set (a shortcut recorder recording), before
  // the monitors and the key equivalents: a press it answers false for goes on as usual (Ctrl+W,
  // Ctrl+Q). One sink at a time; a new one replaces the old. Cleared when the sink goes.
  void setKeySink(QObject* sink, std::function<bool(QKeyEvent*)> take);
  void clearKeySink(const QObject* sink);
  QObject* keySink() const { return sink_.data(); }

  // The placeholder of a handled key press: key code 1000 with the text " ". Tables and lists
  // ignore it, so a key that a monitor stands in for does nothing on its way.
  static constexpr quint32 kFakeKeyCode = 1000;
  static QKeyEvent FakeEvent();
  static bool isFakeEvent(const QKeyEvent* event);
  // While the monitors and the key equivalents handle a key press: the object it goes to (the
  // window the key belongs to, even when another window is the active one); null otherwise.
  static QObject* keyReceiver();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KEventMonitor();
  void updateInstalled();
  bool isPropagation(const QObject* watched) const;

  struct Monitor {
    std::uint64_t token;
    unsigned mask;
    Handler handler;
  };
  std::vector<Monitor> monitors_;
  std::uint64_t lastToken_ = 0;
  std::function<bool(QKeyEvent*)> keyEquivalents_;
  bool installed_ = false;
  QPointer<QObject> sink_;
  std::function<bool(QKeyEvent*)> sinkTake_;
  // Qt offers an unhandled press to each parent of its receiver in turn; the filter acts on the
  // first offer only. The event is only compared, never used (it may be gone).
  const QEvent* lastEvent_ = nullptr;
  QPointer<QObject> lastReceiver_;
  bool lastConsumed_ = false;
};

}  // namespace skylark
