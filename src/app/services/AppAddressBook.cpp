#include "app/services/AppAddressBook.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "platform/ui/KAlert.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Addresses", text); }

// The program's own picture for its own addresses; the address book's for the contacts.
// Made once (the icon is set before any window), so the table scales each picture once.
QImage programPicture() {
  static const QImage picture = [] {
    const QIcon icon = QGuiApplication::windowIcon();
    const QImage image = icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
    return image.isNull() ? AddressStore::defaultPicture() : image;
  }();
  return picture;
}

QImage contactsPicture() {
  static const QImage picture = [] {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("x-office-address-book"));
    if (!themed.isNull()) {
      if (const QImage image = themed.pixmap(QSize(32, 32)).toImage(); !image.isNull()) return image;
    }
    // A closed book: a dark cover, its spine and a light label.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8a, 0x5a, 0x3c));
    p.drawRoundedRect(QRectF(5, 2, 23, 28), 3, 3);
    p.setBrush(QColor(0x5e, 0x3b, 0x26));
    p.drawRect(QRectF(5, 2, 4, 28));
    p.setBrush(QColor(0xf2, 0xe8, 0xdc));
    p.drawRoundedRect(QRectF(12, 8, 12, 7), 1.5, 1.5);
    return image;
  }();
  return picture;
}
}  // namespace

AppAddressBook::AppAddressBook(Ports ports) : ports_(std::move(ports)) {}

AddressesWindow* AppAddressBook::window() const { return window_.data(); }

AppAddressBook::~AppAddressBook() {
  if (window_) window_->close();
}

const std::shared_ptr<AddressBookController>& AppAddressBook::controller() {
  if (controller_) return controller_;
  AddressBookController::Ports p;
  p.store = ports_.store;
  p.copy = [](const QString& text) {
    if (QClipboard* board = QGuiApplication::clipboard()) board->setText(text);
  };
  p.newMessage = ports_.newMessageTo;
  p.picture = [store = ports_.store, stored = ports_.storedPicture](const QString& mail) {
    if (stored) {
      if (QImage picture = stored(mail); !picture.isNull()) return picture;
    }
    return store ? store->GetIconForMail(mail) : AddressStore::defaultPicture();
  };
  p.sourcePicture = [](qint64 provider) {
    switch (provider) {
      case 0: return programPicture();
      case 1: return contactsPicture();
      default: return QImage();
    }
  };
  p.confirmDelete = [this](const QString& mail, std::function<void(bool)> answer) {
    auto* alert = new KAlert(window_);
    alert->setMessageText(tr("Remove Address"));
    alert->setInformativeText(tr("Are you sure to remove the address") + QLatin1Char(' ') + mail + QStringLiteral(" ?"));
    alert->addButtonWithTitle(tr("Yes"));
    alert->addButtonWithTitle(tr("No"));
    alert->beginSheet(window_, [alert, answer = std::move(answer)](int code) {
      alert->deleteLater();
      answer(code == KAlert::kFirstButtonReturn);
    });
  };
  controller_ = AddressBookController::create(std::move(p));
  controller_->followStore();
  return controller_;
}

KWindow* AppAddressBook::makeWindow(Error* error) {
  if (!ports_.store) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, tr("The address store is not open."));
    return nullptr;
  }
  auto* window = new AddressesWindow(controller());
  window_ = window;
  // Opened again, the rows of the last search come back; the store may have changed since.
  controller_->rebuild();
  return window;
}

}  // namespace skylark
