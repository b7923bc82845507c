// The program's entry: makes the application, takes the one-instance lock, starts the controller,
// shows the main window and, after the event loop, shuts the controller down in order.
#include <QApplication>

#include <cstdio>

#include "app/AppLogic.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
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
    fprintf(stderr, "Skylark cannot start: %s\n", qPrintable(error.description));
    return 1;
  }
  logic->safeStart();
  skylark::MainWindow window(logic);
  // A later launch is a "reopen": the window comes forward. Its links and files have no handler
  // until the URL and file routing exists.
  instance.setArgumentsHandler([&window](const QStringList&) {
    window.show();
    window.raise();
    window.activateWindow();
  });
  // The window shows even without an account: the first-launch set-up that would take its place
  // comes later.
  window.show();
  logic->PostInitialize();
  const int code = app.exec();
  logic->Terminate();
  return code;
}
