/*
 * Connects the address window to the rest of the program through one controller, made at the first
 * request and kept for later windows. makeWindow refuses to work without an open store; otherwise
 * it creates the window over that controller and rebuilds its rows. The controller reaches the
 * clipboard, the new-message command and the delete question through ports filled in here, and the
 * question appears as a sheet on the current window.
 */
#include "app/AppAddressBook.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "platform/ui/KAlert.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Addresses", text); }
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
  p.confirmDelete = [this](const QString& mail, std::function<void(bool)> answer) {
    auto* alert = new KAlert(window_);
    alert->setMessageText(tr("Remove Address"));
    alert->setInformativeText(tr("Are you sure to remove the address") + QLatin1Char(' ') + mail + QStringLiteral(" ?"));
    alert->addButtonWithTitle(tr("Yes"));
    alert->addButtonWithTitle(tr("No"));
    // The callback owns the answer, since confirmDelete may have returned by the time a button is
    // pressed. A code other than the first button's, Yes, answers false.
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
