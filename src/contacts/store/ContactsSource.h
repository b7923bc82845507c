// A source of contacts that the address store imports from: the system contacts, Google's and
// Exchange's. Each is read on the store's writer queue; a source that cannot be read answers
// nothing, and the import goes on with the next one.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class GroupModel;

struct ContactsBatch {
  QList<AddressPtr> addresses;
  QList<std::shared_ptr<GroupModel>> groups;
  // The people's photos by lower-case address: decoded and checked already, small enough to paint.
  QHash<QString, QImage> photos;
};

class ContactsSource {
 public:
  virtual ~ContactsSource() = default;
  // The provider code its rows carry (1 the system contacts, 2 Google, 3 Exchange), and the
  // account text ("Contacts", or the account's address).
  virtual qint64 provider() const = 0;
  virtual QString account() const = 0;
  // Nothing when the source is off or could not be read: its rows then stay as they are.
  virtual std::optional<ContactsBatch> read() = 0;
};

// Where "Add to Contacts" writes a person: the system contacts' own book. Called on the address
// store's writer queue.
class ContactsWriter {
 public:
  virtual ~ContactsWriter() = default;
  // `written` is false when the book already holds the address (nothing is added twice).
  virtual Error addContact(const AddressPtr& address, bool* written) = 0;
};

}  // namespace skylark
