// skylark-compose: a small form that writes and sends a message through the program without its
// main window: `skylark-compose --attach FILE…`, with the body's text on standard input. It reads
// the accounts and addresses the program writes to its exchange folder and hands the program the
// message; a program that is not running is started without a window.
#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>

#include "ComposeForm.h"
#include "ComposeStart.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionUtilities.h"

using namespace skylark;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "-h" || a == "--help") {
      std::fputs("Usage: skylark-compose [--attach FILE...] [< text]\n"
                 "Writes a message and sends it with Skylark; text on standard input becomes its body.\n",
                 stdout);
      return 0;
    }
  }
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark Compose"));
  QApplication app(argc, argv);
  app.setDesktopFileName(QStringLiteral("skylark-compose"));
  app.setWindowIcon(QIcon::fromTheme(QStringLiteral("skylark")));

  const QString folder = ExtensionUtilities::GroupDataPath();
  if (!ExtensionClient::reachable(ExtensionClient::serverName())) ExtensionClient::startProgram();
  const QByteArray text = ComposeStart::standardInput();
  ComposeForm::Setup setup =
      ComposeStart::read(folder, ComposeStart::attached(app.arguments().mid(1), QDir::currentPath()), text);
  for (const QString& problem : setup.problems) std::fprintf(stderr, "skylark-compose: %s\n", qPrintable(problem));
  ComposeForm::Ports ports;
  ports.send = [folder](const QString& url) { return ExtensionClient::sendStarting(folder, url); };
  ComposeForm form(std::move(setup), ports);
  int status = 1;
  QObject::connect(&form, &ComposeForm::finished, &app, [&status](bool sent) {
    status = sent ? 0 : 1;
    QCoreApplication::quit();
  });
  form.show();
  form.loadAddressBook([folder] { return ExtensionReaders::AddressesAndGroups(folder); });
  app.exec();
  return status;
}
