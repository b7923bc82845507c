// The hot keys' costs, each against its anchor in the same run: an XTest press to the handler of
// a grabbed hot key against a bare xcb client holding the same grab and receiving the same
// press (on an Xvfb of the benchmark's own); the validator's check over 250 key equivalents and
// 4 recorders against one walk of the menu's items; one key press while a recorder records.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "app/services/GlobalHotKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/ui/ShortcutValidator.h"
#include "support/OwnXDisplay.h"

using namespace skylark;
using skylark::bench::median;

namespace {

constexpr int kCtrlAlt = int(Qt::ControlModifier | Qt::AltModifier);

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// A bare client with the grab: the press's time to its own event queue.
double bareGrabMs(const QString& display, testing::XTestClient& keyboard) {
  xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_keycode_t m = keyboard.code('m');
  xcb_generic_error_t* e = xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, m,
                                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(e);
  QElapsedTimer t;
  t.start();
  keyboard.pressCtrlAlt('m');
  double ms = -1;
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    const bool press = (ev->response_type & 0x7f) == XCB_KEY_PRESS;
    std::free(ev);
    if (press) {
      ms = msSince(t);
      break;
    }
  }
  xcb_ungrab_key(c, m, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  xcb_disconnect(c);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));

  // The menu of 250 key equivalents: letters and digits under five modifier sets.
  KMenu menu(QStringLiteral("Main"));
  const QString keys = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
  const KModifiers sets[] = {KModifier::Command, KModifier::Command | KModifier::Shift, KModifier::Command | KModifier::Option,
                             KModifier::Control, KModifier::Command | KModifier::Control | KModifier::Option};
  int made = 0;
  for (const KModifiers mods : sets)
    for (QChar k : keys)
      if (made < 250) {
        menu.addItem(QStringLiteral("Item %1").arg(made++), "item:")->setKeyEquivalent(QString(k), mods);
      }
  auto validator = std::make_shared<ShortcutValidator>([&menu](int key, int mods) { return ShortcutValidator::menuItemFor(&menu, key, mods); });
  std::vector<std::uint64_t> recorders;
  for (int i = 0; i < 4; ++i)
    recorders.push_back(validator->registerRecorder(QStringLiteral("R%1").arg(i), [i] {
      return std::optional<std::pair<int, int>>({int(Qt::Key_F1) + i, 0});
    }));

  const int rounds = 2000;
  std::vector<double> check, walk;
  int sink = 0;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    sink += validator->check(Qt::Key_F12, int(Qt::ControlModifier | Qt::ShiftModifier), recorders[0]).has_value();
    check.push_back(double(t.nsecsElapsed()) / 1e3);
    // The anchor: one walk of the items, each asked whether the press is its key.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    t.restart();
    for (const KMenuItem* item : menu.items()) sink += item->matchesKeyEvent(&press);
    walk.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  std::printf("validator_check_us: %.2f\nmenu_walk_us: %.2f\n", median(check), median(walk));

  // One key while recording: the press reaches the recorder through the key sink.
  QWidget window;
  auto* list = new QWidget(&window);
  KShortcutRecorder recorder(QRectF(0, 0, 170, 25), &window);
  recorder.setCheck([&](int key, int mods) -> std::optional<QString> {
    if (auto refusal = validator->check(key, mods)) return ShortcutValidator::informativeText(*refusal);
    return std::nullopt;
  });
  std::vector<double> keyTimes;
  for (int r = 0; r < 500; ++r) {
    recorder.beginRecording();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::KeyboardModifiers(kCtrlAlt), QStringLiteral("m"));
    QElapsedTimer t;
    t.start();
    QApplication::sendEvent(list, &press);
    keyTimes.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  std::printf("recorder_key_main_us: %.2f\n", median(keyTimes));

  testing::OwnXDisplay display;
  if (display.name().isEmpty()) {
    std::printf("hotkey_latency_ms: unavailable (Xvfb did not start)\n");
    return sink < 0;
  }
  testing::XTestClient keyboard(display.name());
  std::vector<double> bare, ours;
  for (int r = 0; r < 30; ++r) {
    bare.push_back(bareGrabMs(display.name(), keyboard));
    QElapsedTimer t;
    double entered = -1;
    GlobalHotKeys hotKeys(&defaults, {[&] { entered = msSince(t); }, {}}, nullptr, nullptr, display.name());
    if (hotKeys.setShortcut(GlobalHotKeys::NewMessage, Qt::Key_M, kCtrlAlt)) {
      std::printf("hotkey_latency_ms: unavailable (the grab was refused)\n");
      return 1;
    }
    t.start();
    keyboard.pressCtrlAlt('m');
    while (entered < 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents);
    ours.push_back(entered);
  }
  const double anchor = median(bare), latency = median(ours);
  std::printf("bare_xcb_grab_ms: %.3f\nhotkey_latency_ms: %.3f\nhotkey_latency_limit_ms: %.3f\n", anchor, latency, 1.5 * anchor + 2);
  return sink < 0;
}
