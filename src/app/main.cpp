// The program's entry: makes the application and shows the main window.
#include <QApplication>

#include "app/MainWindow.h"

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  skylark::MainWindow window;
  window.show();
  return app.exec();
}
