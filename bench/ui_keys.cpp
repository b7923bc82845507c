// The key monitor on a window with the message list focused.
//
// key_monitor_unhandled_us: a key no shortcut takes (Shift+Q) delivered to the focused widget
// through the application's event filter with the monitor installed, until the widget has it;
// thread CPU time, median of 2,001. Anchor: the same key delivered with no monitor installed
// (anchor_send_event_us).
// key_to_command_us: "m" from the key event to the Mute command port, with a 1,000-message
// selection read once by the monitor (the command itself a no-op), median of 2,001.
// key_in_text_field_us: "e" typed into a line edit: the monitor's text-input test passes it on
// and the field inserts it, median of 2,001. Anchor: the same typing with no monitor
// (anchor_text_field_us).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "app/menus/ShortcutKeys.h"
#include "model/LightModel.h"
#include "platform/ui/KEventMonitor.h"

using namespace skylark;
using bench::median;

namespace {

class Ports final : public ShortcutPorts {
 public:
  Messages selection;
  int commands = 0;
  Window keyWindow() const override { return Window::Main; }
  QWidget* conversationTable() const override { return nullptr; }
  QWidget* attachmentStrip() const override { return nullptr; }
  QWidget* bodyWebView() const override { return nullptr; }
  qsizetype accountCount() const override { return 3; }
  Messages messages(bool) const override { return selection; }
  MessageMenuPrefs prefs() const override { return {}; }
  void perform(KeyCommand, const KeyCommandArgs& args) override { commands += args.messages.size() == 1000 ? 1 : 0; }
  void confirm(const QString&, const QString&, const QString&, std::function<void()>) override {}
};

double sendUs(QWidget* to, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  const double t0 = bench::threadCpuSeconds();
  QCoreApplication::sendEvent(to, &press);
  return (bench::threadCpuSeconds() - t0) * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QWidget;
  list->setFocusPolicy(Qt::StrongFocus);
  auto* field = new QLineEdit;
  layout->addWidget(list);
  layout->addWidget(field);
  window.show();
  QApplication::setActiveWindow(&window);
  QCoreApplication::processEvents();
  list->setFocus();
  QCoreApplication::processEvents();

  auto ports = std::make_shared<Ports>();
  for (int i = 0; i < 1000; ++i) ports->selection << std::make_shared<LightModel>();
  ShortcutKeys keys(ports);
  constexpr int kRounds = 2001;
  std::vector<double> anchor, anchorField;
  for (int r = 0; r < kRounds; ++r) anchor.push_back(sendUs(list, Qt::Key_Q, QStringLiteral("Q"), Qt::ShiftModifier));
  field->setFocus();
  for (int r = 0; r < kRounds; ++r) {
    anchorField.push_back(sendUs(field, Qt::Key_E, QStringLiteral("e")));
    if (r % 100 == 0) field->clear();
  }
  list->setFocus();

  const std::uint64_t token = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [&keys](QEvent* e) {
    return keys.handleKey(static_cast<QKeyEvent*>(e));
  });
  std::vector<double> unhandled, toCommand, inField;
  for (int r = 0; r < kRounds; ++r) unhandled.push_back(sendUs(list, Qt::Key_Q, QStringLiteral("Q"), Qt::ShiftModifier));
  for (int r = 0; r < kRounds; ++r) toCommand.push_back(sendUs(list, Qt::Key_M, QStringLiteral("m")));
  const int commands = ports->commands;
  field->setFocus();
  for (int r = 0; r < kRounds; ++r) {
    inField.push_back(sendUs(field, Qt::Key_E, QStringLiteral("e")));
    if (r % 100 == 0) field->clear();
  }
  KEventMonitor::shared().removeMonitor(token);

  std::printf("key_monitor_unhandled_us: %.2f\n", median(unhandled));
  std::printf("anchor_send_event_us: %.2f\n", median(anchor));
  std::printf("key_to_command_us: %.2f\n", median(toCommand));
  std::printf("key_in_text_field_us: %.2f\n", median(inField));
  std::printf("anchor_text_field_us: %.2f\n", median(anchorField));
  std::printf("commands_called: %d of %d (%d in the field)\n", commands, kRounds, ports->commands - commands);
  return 0;
}
