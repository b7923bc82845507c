#include "app/services/AppAddressBook.h"

#include <functional>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "accounts/ProfileIcons.h"
#include "accounts/ProviderModel.h"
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

// A 32-px picture drawn with shapes (no font is needed headless): clear, antialiased, no pen.
QImage drawnPicture(const std::function<void(QPainter&)>& draw) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  draw(p);
  return image;
}

QImage contactsPicture() {
  static const QImage picture = [] {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("x-office-address-book"));
    if (!themed.isNull()) {
      if (const QImage image = themed.pixmap(QSize(32, 32)).toImage(); !image.isNull()) return image;
    }
    // A closed book: a dark cover, its spine and a light label.
    return drawnPicture([](QPainter& p) {
      p.setBrush(QColor(0x8a, 0x5a, 0x3c));
      p.drawRoundedRect(QRectF(5, 2, 23, 28), 3, 3);
      p.setBrush(QColor(0x5e, 0x3b, 0x26));
      p.drawRect(QRectF(5, 2, 4, 28));
      p.setBrush(QColor(0xf2, 0xe8, 0xdc));
      p.drawRoundedRect(QRectF(12, 8, 12, 7), 1.5, 1.5);
    });
  }();
  return picture;
}

// The Gmail envelope the account pictures offer, at the column's size.
QImage googlePicture() {
  static const QImage picture =
      ProfileIconController::providerPicture(int(ProfileIconController::providerKeys().indexOf(QStringLiteral("provider_gmail"))))
          .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return picture;
}

// Exchange's blue tile with a white "E".
QImage exchangePicture() {
  static const QImage picture = drawnPicture([](QPainter& p) {
    p.setBrush(QColor(0x00, 0x78, 0xd4));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 4, 4);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 8, 4, 16));
    p.drawRect(QRectF(10, 8, 12, 3.5));
    p.drawRect(QRectF(10, 14.25, 10, 3.5));
    p.drawRect(QRectF(10, 20.5, 12, 3.5));
  });
  return picture;
}
}  // namespace

QImage AppAddressBook::sourcePicture(qint64 provider) {
  switch (provider) {
    case 0: return programPicture();
    case 1: return contactsPicture();  // a contacts folder or the desktop's address books
    case 2: return googlePicture();    // Google contacts
    case 3:                            // an Exchange account's contacts
    case kProviderExchange:            // its directory's entries
      return exchangePicture();
    default: return QImage();
  }
}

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
  p.sourcePicture = &AppAddressBook::sourcePicture;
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
