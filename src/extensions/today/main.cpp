// skylark-today: a small window with the newest messages of the Inbox, To Do or Memo of every
// account, and a tray icon with the same rows where the desktop has a tray. It reads what the
// program writes to its exchange folder and sends the program the rows' commands; a program that
// is not running is started without a window.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSettings>

#include <cstdio>

#include "TodayList.h"
#include "TodayWindow.h"
#include "platform/ui/KStatusItem.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionUtilities.h"

using namespace skylark;

namespace {

const QString kSegmentKey = QStringLiteral("segmented");

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "-h" || a == "--help") {
      std::fputs("Usage: skylark-today\nThe newest messages of Skylark's Inbox, To Do and Memo folders.\n", stdout);
      return 0;
    }
  }
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark Today"));
  QApplication app(argc, argv);
  app.setDesktopFileName(QStringLiteral("skylark-today"));
  app.setWindowIcon(QIcon::fromTheme(QStringLiteral("skylark")));

  const QString folder = ExtensionUtilities::GroupDataPath();
  if (!ExtensionClient::reachable(ExtensionClient::serverName())) ExtensionClient::startProgram();

  TodayList::Ports ports;
  ports.read = [folder] { return ExtensionReaders::Today(folder); };
  ports.send = [folder](const QString& url) { return ExtensionClient::sendStarting(folder, url); };
  TodayList list(folder, ports);
  QSettings settings;
  list.setSegment(settings.value(kSegmentKey, 0).toLongLong());
  // The first reading runs on its worker while the window is made and shown.
  list.start();

  TodayWindow window(&list);
  window.segmentChosen = [&settings](qint64 code) { settings.setValue(kSegmentKey, code); };
  window.resize(340, 635);
  window.show();

  // The tray's menu: the same rows, each opening its message.
  std::unique_ptr<KStatusItem> tray;
  QMenu trayMenu;
  if (KStatusItem::available()) {
    tray = std::make_unique<KStatusItem>();
    tray->setImage(QIcon::fromTheme(QStringLiteral("mail-unread"), app.windowIcon()).pixmap(22).toImage());
    tray->setToolTip(QStringLiteral("Skylark Today"));
    tray->setMenu(&trayMenu);
    tray->released = [&tray] { tray->popUpMenu(); };
    QObject::connect(&list, &TodayList::changed, &trayMenu, [&list, &trayMenu, &window] {
      trayMenu.clear();
      const auto& rows = list.rows();
      for (int i = 0; i < rows.size(); ++i) {
        const QString text = QStringLiteral("%1 \u2014 %2").arg(rows[i].message.from, rows[i].message.subject);
        QObject::connect(trayMenu.addAction(text), &QAction::triggered, &list, [&list, i] { list.open(i); });
      }
      trayMenu.addSeparator();
      QObject::connect(trayMenu.addAction(QObject::tr("Show Today")), &QAction::triggered, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
      });
    });
  }
  return app.exec();
}
