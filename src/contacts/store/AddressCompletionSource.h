// The face of the address store that completion, the search suggestions and the address book
// read: the current snapshot (any thread, never waiting for a write), a change notice, and the
// asynchronous write side.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "contacts/store/AddressSnapshot.h"

namespace skylark {

// Writes that never block their caller: each call is one batch in one transaction on the store's
// writer queue; `done` gets the batch's count on the main queue once the snapshot holding it is
// published (0 for a batch that failed and left nothing).
class AddressWriter {
 public:
  using Done = std::function<void(qint64 count)>;
  virtual ~AddressWriter() = default;
  // Provider codes: 0 the program itself, 1 the system contacts, 2 Google, 3 Exchange.
  virtual void ImportAddresses(QList<AddressPtr> addresses, QString account, qint64 provider, qint64 rank, Done done = {}) = 0;
  virtual void RemoveAddresses(QList<AddressPtr> addresses, Done done = {}) = 0;
  // A group whose idx is stored already is replaced (name and members); others are added.
  virtual void ImportGroups(QList<GroupPtr> groups, Done done = {}) = 0;
  virtual void RemoveGroups(QList<GroupPtr> groups, Done done = {}) = 0;
};

class AddressCompletionSource {
 public:
  virtual ~AddressCompletionSource() = default;
  virtual AddressSnapshotPtr snapshot() const = 0;
  // Called on the main queue, at most once a second, after write batches changed the snapshot.
  virtual void observeChanges(std::function<void(quint64 generation)> observer) = 0;
  virtual AddressWriter& writer() = 0;
};

}  // namespace skylark
