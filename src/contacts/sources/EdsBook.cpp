// Reading and writing the desktop's address books through the data server's worker.
#include "contacts/sources/EdsBook.h"

#include <future>
#include <vector>

#include "contacts/sources/VCardBatch.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardParser.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "platform/eds/EdsWorker.h"

namespace skylark {

namespace {

// Wraps the asynchronous EdsWorker in blocking calls for the contacts store. read() waits for the
// books, parses their cards and turns them into a batch with photos; addContact() waits in the
// same way for a write. read() records its outcome through remember(), which holds the last error
// under mutex_ and decides what is logged. A read whose books are the same as last time returns
// the batch kept in last_ without parsing.
const QString kDomain = QStringLiteral("EdsBook");

}  // namespace

EdsBook::EdsBook(std::shared_ptr<EdsWorker> worker, Options options) : worker_(std::move(worker)), options_(options) {}

Error EdsBook::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void EdsBook::remember(const Error& error) {
  bool log = !error.ok();
  {
    std::lock_guard lock(mutex_);
    lastError_ = error;
    if (error.ok()) {
      toldAbsent_ = false;
    } else if (error.domain == EdsWorker::kDomain && error.code == EdsWorker::NotAvailable) {
      // A desktop without the data server says so once, not at every import.
      log = !toldAbsent_;
      toldAbsent_ = true;
    }
  }
  // Logged after the lock is released. Two reads in a row without the data server log one line;
  // after a read that works, the next absence is logged again. Other errors are logged each time.
  if (log) SystemLog(kLogWordError, QStringLiteral("GNOME Contacts is not read: %1").arg(error.description));
}

std::optional<ContactsBatch> EdsBook::read() {
  if (!worker_) return std::nullopt;
  struct Answer {
    Error error;
    QList<EdsBookCards> books;
  };
  // The callback shares ownership of the promise because the worker may answer after the wait
  // below has given up and this call has returned. The worker must answer once only, as a second
  // set_value would throw.
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  worker_->readContacts([promise](Error e, QList<EdsBookCards> books) { promise->set_value({std::move(e), std::move(books)}); });
  if (answer.wait_for(options_.readLimit) != std::future_status::ready) {
    remember(Error(kDomain, 1, QStringLiteral("the address books did not answer within %1 s").arg(options_.readLimit.count() / 1000)));
    return std::nullopt;
  }
  const Answer got = answer.get();
  if (!got.error.ok()) {
    remember(got.error);
    return std::nullopt;
  }
  QStringList books;
  bool unchanged = true;
  for (const EdsBookCards& book : got.books) {
    // Each book is noted as uid and version, such as "work 7". A version of 0 rules out reuse even
    // if the lists are equal, as it does not identify a state of the book.
    books << book.uid + u' ' + QString::number(book.version);
    unchanged = unchanged && book.version != 0;
  }
  // The lists are compared in order, so a book added, gone, moved or changed leads to a full
  // parse. skipped_ keeps its count from the read that made last_.
  if (unchanged && last_ && books == lastBooks_) {
    remember(Error::none());
    return last_;
  }
  // Parsed on a few threads when there are many, then taken in the books' order.
  std::vector<const EdsCard*> all;
  for (const EdsBookCards& book : got.books)
    for (const EdsCard& card : book.cards) all.push_back(&card);
  // The result slots exist before the threads start and each index writes only its own, so no lock
  // is needed and the books' order is kept. `all` points into `got`, which must outlive the
  // parsing.
  std::vector<VCardParse> parses(all.size());
  inParts(qsizetype(all.size()), [&](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) parses[std::size_t(i)] = VCardParser::parse(all[std::size_t(i)]->vcard);
  });
  QList<VCard> cards;
  cards.reserve(qsizetype(all.size()));
  int skipped = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const EdsCard& card = *all[i];
    {
      VCardParse& parsed = parses[i];
      skipped += parsed.skipped;
      for (VCard& c : parsed.cards) {
        // A photo the book keeps as a file of its own, read by the worker inside its folders.
        if (c.photo.isEmpty() && !card.photo.isEmpty() && card.photo.size() <= VCardParser::kMaxPhotoBytes) {
          c.photo = card.photo;
          c.remotePhoto = false;
        }
        cards << std::move(c);
      }
    }
  }
  skipped_.store(skipped);
  remember(Error::none());
  ContactsBatch batch = contactsOfCards(cards, kGroupPrefix);
  // The people's photos, as the folder's: decoded and checked here, off the main thread.
  int refused = 0;
  batch.photos = photosOfCards(cards, &refused);
  while (batch.photos.size() > VCardFolder::kMaxPhotos) batch.photos.erase(batch.photos.begin());
  // The batch and the list of versions are replaced together, and only by a read that succeeded; a
  // failed or timed-out read leaves the earlier pair usable.
  last_ = batch;
  lastBooks_ = books;
  return batch;
}

Error EdsBook::addContact(const AddressPtr& address, bool* written) {
  // Set first so that each early return, the timeout included, reports that nothing is known to be
  // written.
  if (written) *written = false;
  if (!address || !address->mail() || !address->mail()->contains(u'@')) return Error(kDomain, 2, QStringLiteral("No address to add."));
  if (!worker_) return Error(EdsWorker::kDomain, EdsWorker::NotAvailable, QStringLiteral("GNOME Contacts is not available."));
  struct Answer {
    Error error;
    bool written = false;
  };
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  worker_->addContact(address->firstName().value_or(QString()), address->lastName().value_or(QString()), address->mail()->trimmed(),
                      [promise](Error e, bool added) { promise->set_value({std::move(e), added}); });
  if (answer.wait_for(options_.writeLimit) != std::future_status::ready)
    return Error(kDomain, 3, QStringLiteral("GNOME Contacts did not answer within %1 s").arg(options_.writeLimit.count() / 1000));
  const Answer got = answer.get();
  if (written) *written = got.written;
  return got.error;
}

void EdsBook::watch(std::function<void()> changed) {
  if (worker_) worker_->watchContacts(std::move(changed));
}

}  // namespace skylark
