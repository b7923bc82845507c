// A source of contacts that the address store imports from: the system contacts, Google's and
// Exchange's. Each is read on the store's writer queue; a source that cannot be read answers
// nothing, and the import goes on with the next one.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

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

// One page of a source that reads in pages: the rows to add or refresh (its groups carry their
// members among these rows, added to what the read's earlier pages gave them; its photos are of
// these rows), and, in a read of the changes only, the mails the source no longer lists and the
// ones whose memberships it lists again (they leave the source's groups before this page's join).
struct ContactsPage {
  ContactsBatch batch;
  QStringList gone;
  QStringList regrouped;
};

// Where a paged read hands each page as it arrives (on the reader's thread).
class ContactsPageSink {
 public:
  virtual ~ContactsPageSink() = default;
  virtual void take(ContactsPage page) = 0;
};

// How a paged read ended: failed (the pages handed so far stay, the rest is as it was), every
// row listed (the rows of the source it did not list go), or only the changes since the last.
enum class PagedRead { Failed, Whole, Changes };

class ContactsSource {
 public:
  virtual ~ContactsSource() = default;
  // The provider code its rows carry (1 the system contacts, 2 Google, 3 Exchange), and the
  // account text ("Contacts", or the account's address).
  virtual qint64 provider() const = 0;
  virtual QString account() const = 0;
  // Nothing when the source is off or could not be read: its rows then stay as they are.
  virtual std::optional<ContactsBatch> read() = 0;
  // The same read in pages, each handed to `sink` as it arrives; a source that reads all at once
  // hands one page.
  virtual PagedRead readPages(ContactsPageSink& sink) {
    std::optional<ContactsBatch> batch = read();
    if (!batch) return PagedRead::Failed;
    sink.take(ContactsPage{std::move(*batch), {}, {}});
    return PagedRead::Whole;
  }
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
