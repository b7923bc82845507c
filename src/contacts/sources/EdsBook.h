// The desktop's address books (GNOME Contacts, Evolution and the online accounts they hold, all in
// Evolution Data Server) as one source of the address store: provider 1, account "GNOME Contacts",
// so its rows and the contacts folder's never sweep each other. Every enabled book is read through
// the data server's worker and its cards through our own vCard reader; categories and contact
// lists become groups. read() and addContact() run on the store's writer queue and wait there, up
// to a bound, for the worker's answer; the main thread never calls them.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "contacts/store/ContactsSource.h"
#include "platform/foundation/Error.h"

namespace skylark {

class EdsWorker;

class EdsBook final : public ContactsSource, public ContactsWriter {
 public:
  static constexpr qint64 kProvider = 1;
  static inline const QString kAccount = QStringLiteral("GNOME Contacts");
  // Groups of this source carry this before their ids.
  static inline const QString kGroupPrefix = QStringLiteral("gnome-contacts:");

  struct Options {
    // The longest a read or an add waits for the worker: past the worker's own bounds, which
    // answer first (an add given up here could still be carried out there).
    std::chrono::milliseconds readLimit{std::chrono::seconds(300)};
    std::chrono::milliseconds writeLimit{std::chrono::seconds(30)};
  };

  explicit EdsBook(std::shared_ptr<EdsWorker> worker) : EdsBook(std::move(worker), Options{}) {}
  EdsBook(std::shared_ptr<EdsWorker> worker, Options options);

  qint64 provider() const override { return kProvider; }
  QString account() const override { return kAccount; }
  // Nothing when the data server is not there or a book could not be read: the rows stay.
  std::optional<ContactsBatch> read() override;
  // "Add to Contacts": the default book, unless a contact there has the address.
  Error addContact(const AddressPtr& address, bool* written) override;

  // `changed` runs (on the worker's thread) a second after a book that was read changed.
  void watch(std::function<void()> changed);

  // Why the last read gave nothing; none after a read that worked.
  Error lastError() const;
  // Cards the reader left out in the last read (broken or over a bound).
  int lastSkipped() const { return skipped_.load(); }

 private:
  void remember(const Error& error);

  std::shared_ptr<EdsWorker> worker_;
  Options options_;
  mutable std::mutex mutex_;
  Error lastError_;
  bool toldAbsent_ = false;  // "not available" is logged once
  std::atomic<int> skipped_{0};
  // The records of the last read, and its books with the versions of their cards: a read whose
  // books all came from the worker's memory as they were then (none added, gone or changed)
  // hands these again, unparsed. On the reading thread only.
  std::optional<ContactsBatch> last_;
  QStringList lastBooks_;
};

}  // namespace skylark
