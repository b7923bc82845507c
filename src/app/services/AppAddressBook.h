// The Addresses window as the program opens it: one address-book controller over the address
// store for the whole run (its rows and search outlive the window), the window made at each
// opening, and the window's ports to the pasteboard, the composer and the delete question.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AddressBookController;
class AddressStore;
class AddressesWindow;
class KWindow;

class AppAddressBook {
 public:
  struct Ports {
    std::shared_ptr<AddressStore> store;
    std::function<void(const AddressPtr&)> newMessageTo;
    // The picture the user gave an address (null when none), answered from memory: the avatar
    // column draws it before the address store's default.
    std::function<QImage(const QString& mail)> storedPicture;
  };
  explicit AppAddressBook(Ports ports);
  ~AppAddressBook();

  // A new Addresses window (the window service keeps one at a time).
  KWindow* makeWindow(Error* error);
  AddressesWindow* window() const;
  const std::shared_ptr<AddressBookController>& controller();
  // The source column's picture for the rows a source brought: the program's own icon, the
  // address book's, Google's, Exchange's; none for a source without one.
  static QImage sourcePicture(qint64 provider);

 private:
  Ports ports_;
  std::shared_ptr<AddressBookController> controller_;
  QPointer<AddressesWindow> window_;
};

}  // namespace skylark
