// The program's entry: makes the application, starts the controller and shows the main window.
#include <QApplication>

#include <cstdio>

#include "app/AppLogic.h"
#include "app/MainWindow.h"

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  skylark::Error error;
  auto logic = skylark::AppLogic::InitializeLogic(&error);
  if (!logic) {
    fprintf(stderr, "Skylark cannot make its data folder: %s\n", qPrintable(error.description));
    return 1;
  }
  skylark::MainWindow window(logic);
  window.show();
  const int code = app.exec();
  logic->SaveSplit();
  return code;
}
