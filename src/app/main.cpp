// The program's entry: the application object, then the delegate's two launch stages, the event
// loop, and the orderly end.
#include <QApplication>

#include "app/AppDelegate.h"

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setDesktopFileName(QStringLiteral("skylark"));
  // Quitting goes through the delegate's checks, never through the last window closing.
  app.setQuitOnLastWindowClosed(false);

  skylark::AppDelegate delegate(app.arguments().mid(1));
  int code = 0;
  if (!delegate.launch(&code)) return code;
  // A session that ends under us still saves and closes.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  code = app.exec();
  delegate.applicationWillTerminate();
  return code;
}
