// The senders' pictures as the program uses them.
#include "app/services/SenderPictures.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "contacts/store/AddressStore.h"
#include "model/ModelServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/list/rows/IconProxy.h"

namespace skylark {

namespace {

// The user's own messages show the picture of the account they were sent from (in any case of
// the address); asked only on the rows' first draw of an address, from the records in memory.
QImage ownAccountPicture(const QString& address) {
  const auto accounts = AccountsController::shared();
  if (!accounts || address.isEmpty()) return {};
  for (const AccountModelPtr& account : accounts->RealAccounts())
    if (account && account->mail().compare(address.trimmed(), Qt::CaseInsensitive) == 0) return account->profileIcon();
  return {};
}

// The photo the user's contacts (the contacts folder, GNOME Contacts) hold for the address, from
// the address store's memory; null where they hold none.
QImage contactPhoto(const QString& address) {
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  if (!store || address.isEmpty()) return {};
  const QImage photo = store->GetIconForMail(address);
  return photo.cacheKey() == AddressStore::defaultPicture().cacheKey() ? QImage() : photo;
}

}  // namespace

std::shared_ptr<SenderPictures> SenderPictures::create(const QString& folder, std::shared_ptr<IconProxy> rows) {
  std::shared_ptr<SenderPictures> pictures(new SenderPictures());
  pictures->store_ = SenderPictureStore::create(folder);
  pictures->web_ = std::make_shared<WebPicturesState>();
  pictures->rows_ = rows ? std::move(rows) : std::make_shared<IconProxy>();
  // The rows ask from memory; a weak reference, so a paint after the store went draws the default.
  pictures->rows_->setStoredPictures(pictures->pictures());
  // One sender's picture stored: only the rows of that sender are drawn again, and those of the
  // senders that asked while the searches were busy, which then ask again.
  pictures->store_->setChanged([web = std::weak_ptr<WebPicturesState>(pictures->web_),
                                prepared = std::weak_ptr<IconProxy>(pictures->rows_)](const QString& mail) {
    const auto rows = prepared.lock();
    if (const auto w = web.lock(); w && rows && !mail.isEmpty()) {
      for (const QString& waiting : std::as_const(w->waiting)) rows->forget(waiting);
      w->waiting.clear();
    }
    redrawRowsOf(rows, mail);
  });
  pictures->store_->load([](Error error) {
    if (!error.ok()) qWarning("Sender pictures are not available: %s", qUtf8Printable(error.description));
  });
  return pictures;
}

namespace {

// What is stored for the address, else for one of the user's own addresses that account's picture.
QImage storedOrOwn(const std::shared_ptr<SenderPictureStore>& store, const QString& address) {
  QImage picture = store ? store->pictureFor(address) : QImage();
  return picture.isNull() ? ownAccountPicture(address) : picture;
}

QImage photoOf(const std::shared_ptr<WebPicturesState>& web, const QString& address) {
  return web && web->photos ? web->photos(address) : contactPhoto(address);
}

}  // namespace

QImage SenderPictures::pictureOf(const std::shared_ptr<SenderPictureStore>& store, const QString& address) {
  const QImage picture = storedOrOwn(store, address);
  return picture.isNull() ? contactPhoto(address) : picture;
}

bool SenderPictures::keepContactPhoto(const std::shared_ptr<SenderPictureStore>& store, const std::shared_ptr<WebPicturesState>& web,
                                      const QString& address) {
  if (!store || !web || address.isEmpty()) return false;
  if (store->hasPicture(address) || web->keeping.contains(address)) return true;
  QImage photo = photoOf(web, address);
  if (photo.isNull()) return false;
  // Full: the photo is kept when a later paint asks again.
  if (web->keeping.size() >= WebPicturesState::kMaxWaiting) return true;
  web->keeping.insert(address);
  store->setPictureImage(address, std::move(photo), [address, weak = std::weak_ptr<WebPicturesState>(web)](Error error) {
    if (const auto w = weak.lock()) w->keeping.remove(address);
    if (!error.ok()) qWarning("Storing the contacts' photo of %s: %s", qUtf8Printable(address), qUtf8Printable(error.description));
  });
  return true;
}

std::function<QImage(const QString&)> SenderPictures::pictures() const {
  return [weak = std::weak_ptr<SenderPictureStore>(store_), web = std::weak_ptr<WebPicturesState>(web_)](const QString& address) {
    return pictureOrSearch(weak.lock(), web.lock(), address);
  };
}

QImage SenderPictures::pictureOrSearch(const std::shared_ptr<SenderPictureStore>& store, const std::shared_ptr<WebPicturesState>& web,
                                       const QString& address) {
  const QImage picture = storedOrOwn(store, address);
  // Only a sender with no picture of ours is asked about, and only while the user allows it; the
  // search queues its request and returns at once. A contacts' photo is drawn meanwhile.
  if (picture.isNull() && store && !store->hasPicture(address) && web && web->allowed && web->search && !web->search->search(address) &&
      web->search->stateOf(address) != WebPictureSearch::State::Found && web->waiting.size() < WebPicturesState::kMaxWaiting &&
      !web->waiting.contains(address))
    web->waiting << address;
  return picture.isNull() ? photoOf(web, address) : picture;
}

void SenderPictures::setWebSearch(std::shared_ptr<WebPictureSearch> search) { web_->search = std::move(search); }

void SenderPictures::setWebAllowed(bool on) {
  if (web_->allowed == on) return;
  web_->allowed = on;
  if (!on && web_->search) web_->search->cancelAll();
  // The rows shown ask again: now with the web, or drawing what is stored.
  redrawRows();
}

bool SenderPictures::webAllowed() const { return web_->allowed; }

const std::shared_ptr<WebPictureSearch>& SenderPictures::webSearch() const { return web_->search; }

SenderPictures::~SenderPictures() {
  if (rows_) rows_->setStoredPictures({});
}

// No outside source to ask: a sender without a stored picture keeps the default.
bool SenderPictures::searchIcon(const LightModelPtr&) { return false; }

void SenderPictures::redrawRowsOf(const std::shared_ptr<IconProxy>& rows, const QString& mail) {
  if (rows && mail.isEmpty()) rows->clear();
  else if (rows) rows->forget(mail);
  NotificationCenter::defaultCenter().post(Notification(QStringLiteral("messageViewRedraw")));
}

}  // namespace skylark
