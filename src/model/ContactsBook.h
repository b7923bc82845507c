// "Add to Contacts" from an address menu, beside the address store's AddContacts (which only
// remembers people): the people are written into the user's contacts, then remembered. The
// store answers it; a ModelContacts without it only remembers.
#pragma once

#include "model/ModelServices.h"

namespace skylark {

class ModelContactsBook {
 public:
  virtual ~ModelContactsBook() = default;
  virtual void AddToContactsBook(const QList<AddressPtr>& addresses, const QString& accountMail) = 0;

  // The book of `contacts` when it has one, else its AddContacts.
  static void add(const std::shared_ptr<ModelContacts>& contacts, const QList<AddressPtr>& addresses, const QString& accountMail) {
    if (!contacts) return;
    if (auto book = std::dynamic_pointer_cast<ModelContactsBook>(contacts)) book->AddToContactsBook(addresses, accountMail);
    else contacts->AddContacts(addresses, accountMail);
  }
};

}  // namespace skylark
