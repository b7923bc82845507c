// The program's entry: makes the application, takes the one-instance lock, starts the controller
// and shows the main window.
#include <QApplication>

#include <cstdio>

#include "app/AppLogic.h"
#include "app/MainWindow.h"
#include "app/ScreenWatcher.h"
#include "app/SingleInstance.h"
#include "app/StatusView.h"
#include "app/TrayItem.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KStatusItem.h"
#include "platform/foundation/DataFolder.h"
#include "platform/ui/KAlert.h"

namespace {

// The second launch's alert, when the running instance cannot be reached.
class KitInstanceAlert : public skylark::InstanceAlert {
 public:
  void show(const QString& message, const QString& informative, const QStringList& buttons) override {
    skylark::KAlert alert;
    alert.setAlertStyle(skylark::KAlert::Style::warning);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    for (const QString& title : buttons) alert.addButtonWithTitle(title);
    alert.runModalSheet();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  // The lock comes before anything in the data folder is touched: a second launch must not empty
  // the running instance's Tmp or open its stores.
  if (const skylark::Error made = skylark::DataFolder::prepareRoot(); !made.ok()) {
    fprintf(stderr, "Skylark cannot make its data folder: %s\n", qPrintable(made.description));
    return 1;
  }
  skylark::SingleInstance instance(skylark::SingleInstance::defaultLockPath(),
                                   skylark::SingleInstance::defaultServerName());
  KitInstanceAlert alert;
  switch (instance.startOrAlert(app.arguments().mid(1), alert)) {
    case skylark::SingleInstance::Outcome::Primary: break;
    case skylark::SingleInstance::Outcome::Forwarded: return 0;
    case skylark::SingleInstance::Outcome::ForwardFailed: return 1;
    case skylark::SingleInstance::Outcome::Unavailable:
      fprintf(stderr, "Skylark cannot take its instance lock: %s\n", qPrintable(instance.lastError().description));
      return 1;
  }

  skylark::Error error;
  auto logic = skylark::AppLogic::InitializeLogic(&error);
  if (!logic) {
    fprintf(stderr, "Skylark cannot make its data folder: %s\n", qPrintable(error.description));
    return 1;
  }
  skylark::MainWindow window(logic);
  // A later launch is a "reopen": the window comes forward. Its links and files have no handler
  // until the URL and file routing exists.
  instance.setArgumentsHandler([&window](const QStringList&) {
    window.show();
    window.raise();
    window.activateWindow();
  });
  // The window stays inside its screen when it moves to another one or the screen changes.
  skylark::ScreenWatcher screens(&window);
  // The tray item in presence modes 0 and 2.
  const auto prefs = logic->prefs();
  skylark::StatusView::Hooks trayHooks;
  trayHooks.showCount = [prefs] { return prefs && prefs->PrefUseShowDockIconNumber(); };
  trayHooks.presenceMode = [prefs] {
    return skylark::TrayItem::effectiveMode(prefs ? prefs->PrefDockIconStatus() : 0, skylark::KStatusItem::available());
  };
  trayHooks.applicationActive = [] { return QApplication::activeWindow() != nullptr; };
  trayHooks.mainWindowVisible = [&window] { return window.isVisible() && !window.isMinimized(); };
  trayHooks.showMainWindow = [&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  };
  trayHooks.showHideMainWindow = [&window, show = trayHooks.showMainWindow] {
    if (window.isVisible() && !window.isMinimized() && window.isActiveWindow()) window.hide();
    else show();
  };
  skylark::TrayItem* trayItem = nullptr;
  trayHooks.redraw = [&trayItem] {
    if (trayItem) trayItem->redraw();
  };
  auto statusView = std::make_shared<skylark::StatusView>(trayHooks);
  skylark::TrayItem tray(statusView, {{}, {}, [] { QApplication::quit(); }});
  trayItem = &tray;
  statusView->setFont(QApplication::font());
  if (const qint64 mode = trayHooks.presenceMode(); mode == 0 || mode == 2) tray.CreateStatusBar(mode);
  window.show();
  const int code = app.exec();
  logic->SaveSplit();
  return code;
}
