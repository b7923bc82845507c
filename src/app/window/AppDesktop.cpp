// The desktop on Linux.
#include "app/window/AppDesktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include "platform/ui/KPreviewPanel.h"

namespace skylark {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kPreviewer = QStringLiteral("org.gnome.NautilusPreviewer");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

QDBusConnection busFor(const QString& address) {
  if (address.isEmpty()) return QDBusConnection::sessionBus();
  // Named by the address: a connection of one name is shared, and must not lead to another bus.
  return QDBusConnection::connectToBus(address, QStringLiteral("skylark-desktop ") + address);
}

bool present(const QDBusConnection& bus, const QString& service) {
  const auto* iface = bus.interface();
  return bus.isConnected() && iface && iface->isServiceRegistered(service).value();
}

// Calls the service's method when the service is on the bus; waits a little for the reply, as
// these services answer at once or not at all.
bool callIfPresent(const QDBusConnection& bus, const QString& service, const QString& path, const QString& method,
                   const QVariantList& arguments) {
  if (!present(bus, service)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, method);
  call.setArguments(arguments);
  return bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

QStringList fileUris(const QStringList& paths) {
  QStringList uris;
  // Encoded: a URI has no blanks or bare non-ASCII letters ("a b.pdf" is "a%20b.pdf").
  for (const QString& p : paths) uris.append(QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath()).toString(QUrl::FullyEncoded));
  return uris;
}

}  // namespace

AppDesktop::AppDesktop(QString busAddress) : busAddress_(std::move(busAddress)) {}

bool AppDesktop::openUrl(const QUrl& url, bool) {
  // The desktop's opener offers no background form on Linux.
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool AppDesktop::openFile(const QString& path) {
  return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool AppDesktop::preview(const QStringList& paths) {
  if (paths.isEmpty()) return false;
  const QString path = paths.first();
  // A preview never opens the file with its program: the desktop's previewer when it is on the
  // bus, asked without waiting, else (or when it fails) our own panel, which only reads the file.
  const QDBusConnection bus = busFor(busAddress_);
  if (present(bus, kPreviewer)) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPreviewer, QStringLiteral("/org/gnome/NautilusPreviewer"), kPreviewer,
                                                       QStringLiteral("ShowFile"));
    call.setArguments({fileUris({path}).first(), 0, false});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, path, watcher] {
      if (watcher->isError()) showPanel(path);
      watcher->deleteLater();
    });
    return true;
  }
  showPanel(path);
  return true;
}

void AppDesktop::showPanel(const QString& path) {
  if (!panel_) {
    panel_ = new KPreviewPanel;
    panel_->setAttribute(Qt::WA_DeleteOnClose);
  }
  panel_->showFile(path);
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

bool AppDesktop::reveal(const QStringList& paths) {
  if (paths.isEmpty()) return false;
  if (callIfPresent(busFor(busAddress_), kFileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                    QStringLiteral("ShowItems"), {fileUris(paths), QString()}))
    return true;
  // Without a file manager service the folder itself is opened.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

void AppDesktop::closeNotification(const QString& identifier) {
  bool ok = false;
  const uint id = identifier.toUInt(&ok);
  if (!ok) return;
  const QDBusConnection bus = busFor(busAddress_);
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                                                     kNotifications, QStringLiteral("CloseNotification"));
  call << id;
  bus.call(call, QDBus::NoBlock);
}

QString AppDesktop::clipboardText() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

void AppDesktop::setClipboardText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QStringList AppDesktop::fontFamilies() const { return QFontDatabase::families(); }

}  // namespace skylark
