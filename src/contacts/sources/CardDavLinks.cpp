// The user's CardDAV servers, each in a place of its own.
#include "contacts/sources/CardDavLinks.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

// Keeps one CardDavLink per server in links_, sorted by slot, and spreads the calls that concern
// all servers over them. links_ only grows: a server that signed out keeps its link, add() takes
// such a link again before it opens a new slot, and slot 1 exists from create() on. load(),
// syncNow() and target() copy the list under mutex_ and then call the links without holding it.
// Calls to several links are joined by a Countdown, and pending_ reserves a slot while its sign-in
// runs.
std::shared_ptr<CardDavLinks> CardDavLinks::create(CardDavLink::Ports ports) {
  auto links = std::shared_ptr<CardDavLinks>(new CardDavLinks(std::move(ports)));
  links->make(1);
  // Slot 1 gets a link even with nothing stored. A later slot gets one only if its "/server" key
  // exists, so stored slots 1 and 4 give links 1 and 4 and the gap stays.
  if (const auto& d = links->ports_.defaults)
    for (int slot = 2; slot <= kMaxServers; ++slot)
      if (d->contains(QLatin1String(CardDavLink::kGroup) + QString::number(slot) + QStringLiteral("/server"))) links->make(slot);
  return links;
}

std::shared_ptr<CardDavLink> CardDavLinks::make(int slot) {
  CardDavLink::Ports p = ports_;
  p.slot = slot;
  auto link = CardDavLink::create(std::move(p));
  std::lock_guard lock(mutex_);
  // Inserting before the first higher slot keeps links_ sorted: with 1, 2 and 5 present, slot 4
  // goes before 5. target() and add() rely on this order when they take the first match.
  auto at = std::find_if(links_.begin(), links_.end(), [slot](const auto& l) { return l->slot() > slot; });
  links_.insert(at, link);
  return link;
}

std::shared_ptr<CardDavLink> CardDavLinks::first() const { return link(1); }

QList<std::shared_ptr<CardDavLink>> CardDavLinks::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

std::shared_ptr<CardDavLink> CardDavLinks::link(int slot) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : links_)
    if (l->slot() == slot) return l;
  return nullptr;
}

bool CardDavLinks::anyLinked() const {
  for (const auto& l : links())
    if (l->linked()) return true;
  return false;
}

namespace {

// Calls `done` once `count` parts have ended, with the first error told.
struct Countdown {
  std::mutex mutex;
  int left = 0;
  Error first;
  std::function<void(Error)> done;
  void end(const Error& e) {
    std::function<void(Error)> call;
    Error result;
    {
      // The last end() moves `done` out under the lock and calls it after the lock is released, so
      // the callback may start new work, and it runs once.
      std::lock_guard lock(mutex);
      if (!e.ok() && first.ok()) first = e;
      if (--left > 0) return;
      call = std::move(done);
      result = first;
    }
    if (call) call(result);
  }
};

}  // namespace

void CardDavLinks::load(std::function<void()> done) {
  const auto all = links();
  auto countdown = std::make_shared<Countdown>();
  // The count is set before any link starts, so a link that answers at once cannot bring it to
  // zero early. It is at least 1, as slot 1 always has a link.
  countdown->left = int(all.size());
  countdown->done = [done = std::move(done)](Error) {
    if (done) done();
  };
  for (const auto& l : all) l->load([countdown] { countdown->end(Error::none()); });
}

void CardDavLinks::add(CardDavLink::Settings settings, QString password, std::function<void(Error)> done) {
  // This moves `done` away, so it may run once at most; each use below returns straight after it.
  const auto answer = [this, &done](Error e) {
    if (ports_.answers) ports_.answers->async([done = std::move(done), e = std::move(e)] {
      if (done) done(e);
    });
  };
  int slot = 0;
  std::shared_ptr<CardDavLink> free;
  for (const auto& l : links()) {
    const CardDavLink::Settings s = l->settings();
    if (l->linked() && s.secretAccount() == settings.secretAccount())
      return answer(Error(CardDavClient::kDomain, CardDavClient::Refused, QStringLiteral("%1 is listed already.").arg(s.secretAccount())));
  }
  {
    // Choosing the slot and entering it in pending_ happen under one lock, so two adds at the same
    // time cannot take the same place.
    std::lock_guard lock(mutex_);
    for (const auto& l : links_)
      if (!l->linked() && !pending_.count(l->slot())) {
        free = l;
        break;
      }
    if (!free) {
      // The lowest number with neither a link nor a running sign-in wins: with 1 and 3 linked and
      // 2 pending, slot becomes 4. It stays 0 when all are taken.
      for (int n = 1; n <= kMaxServers && !slot; ++n)
        if (std::none_of(links_.begin(), links_.end(), [n](const auto& l) { return l->slot() == n; }) && !pending_.count(n)) slot = n;
    } else {
      slot = free->slot();
    }
    if (slot) pending_.insert(slot);
  }
  if (!slot)
    return answer(Error(CardDavClient::kDomain, CardDavClient::Refused, QStringLiteral("At most %1 CardDAV servers can be listed.").arg(kMaxServers)));
  if (!free) free = make(slot);
  // `self` keeps this object alive until the sign-in answers. The reservation is dropped on
  // success and failure alike, and before `done` runs, so `done` may call add() again.
  free->signIn(std::move(settings), std::move(password), [self = shared_from_this(), slot, done = std::move(done)](Error e) {
    {
      std::lock_guard lock(self->mutex_);
      self->pending_.erase(slot);
    }
    if (done) done(e);
  });
}

void CardDavLinks::remove(int slot, std::function<void(Error)> done) {
  const auto l = link(slot);
  if (!l) {
    if (ports_.answers && done)
      ports_.answers->async([done] { done(Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("That server is not listed."))); });
    return;
  }
  l->signOut(std::move(done));
}

void CardDavLinks::syncNow(std::function<void(Error)> done) {
  const auto all = links();
  auto countdown = std::make_shared<Countdown>();
  countdown->left = int(all.size());
  countdown->done = [answers = ports_.answers, done = std::move(done)](Error e) {
    if (done && answers) answers->async([done, e] { done(e); });
  };
  for (const auto& l : all) l->syncNow([countdown](Error e) { countdown->end(e); });
}

std::pair<int, QUrl> CardDavLinks::target() const {
  std::shared_ptr<CardDavLink> firstLinked;
  for (const auto& l : links()) {
    if (!l->linked()) continue;
    if (!firstLinked) firstLinked = l;
    // A chosen book on any linked server beats the first server's default, so the loop goes on
    // after firstLinked is set. Slot 0 in the result means that no server is linked.
    if (const QUrl t = l->settings().target; !t.isEmpty()) return {l->slot(), t};
  }
  if (!firstLinked) return {0, {}};
  const auto books = firstLinked->books();
  return {firstLinked->slot(), books.isEmpty() ? QUrl() : books.first().url};
}

void CardDavLinks::setTarget(int slot, QUrl book, std::function<void(Error)> done) {
  // The other servers forget their choice, so one book alone is the target.
  for (const auto& l : links())
    if (l->slot() != slot && l->linked() && !l->settings().target.isEmpty()) l->setTarget({});
  const auto l = link(slot);
  if (!l) {
    if (ports_.answers && done)
      ports_.answers->async([done] { done(Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("That server is not listed."))); });
    return;
  }
  l->setTarget(std::move(book), std::move(done));
}

void CardDavLinks::addContact(QString first, QString last, QString mail, std::function<void(Error, bool)> done) {
  const auto [slot, book] = target();
  const auto l = slot ? link(slot) : nullptr;
  if (!l) {
    if (ports_.answers && done)
      ports_.answers->async([done] { done(Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("No CardDAV server is linked.")), false); });
    return;
  }
  l->addContact(std::move(first), std::move(last), std::move(mail), std::move(done));
}

}  // namespace skylark
