// The user's CardDAV servers: one link a server (its settings, password and books' folders apart
// from the others'), the first of them the one the Apps pane's CardDAV box shows. New servers take
// the first free place; the book "Add to Contacts" writes to is one of a linked server's books,
// chosen by the user (the first linked server's first book until then). Thread-safe; the links
// answer on the answers' queue of the ports given.
#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "contacts/sources/CardDavLink.h"

#include <algorithm>

namespace skylark {

// Posted (main thread) when a CardDAV server's books changed state: a sync began or ended.
inline const QString kCardDavBooksChanged = QStringLiteral("CARDDAVBOOKSCHANGED");

class CardDavLinks final : public std::enable_shared_from_this<CardDavLinks> {
 public:
  static constexpr int kMaxServers = 8;

  // Makes the first server's link and one for each further server the defaults name.
  static std::shared_ptr<CardDavLinks> create(CardDavLink::Ports ports);

  std::shared_ptr<CardDavLink> first() const;
  QList<std::shared_ptr<CardDavLink>> links() const;  // in the order of their places
  std::shared_ptr<CardDavLink> link(int slot) const;
  bool anyLinked() const;

  // Reads every link's settings; `done` on the answers' queue once all are read.
  void load(std::function<void()> done = {});
  // Signs in to a further server in the first free place (checked as the link checks it: nothing
  // stored unless the server took the password and named a book); refused when the same user of
  // the same server is listed already or every place is taken. `done` on the answers' queue.
  void add(CardDavLink::Settings settings, QString password, std::function<void(Error)> done);
  // Forgets the server in that place, its password and its books' folders.
  void remove(int slot, std::function<void(Error)> done);
  // Syncs every linked server; `done` on the answers' queue once all have ended (the first error).
  void syncNow(std::function<void(Error)> done = {});

  // The place and book new cards go to: the chosen one, else the first linked server's first book
  // (an empty address: its first, whichever the server names first).
  std::pair<int, QUrl> target() const;
  void setTarget(int slot, QUrl book, std::function<void(Error)> done = {});
  // "Add to Contacts" on the target's server; an error when no server is linked.
  void addContact(QString first, QString last, QString mail, std::function<void(Error, bool written)> done);

 private:
  explicit CardDavLinks(CardDavLink::Ports ports) : ports_(std::move(ports)) {}
  std::shared_ptr<CardDavLink> make(int slot);

  CardDavLink::Ports ports_;
  mutable std::mutex mutex_;
  QList<std::shared_ptr<CardDavLink>> links_;
  std::set<int> pending_;  // places a sign-in runs for
};

}  // namespace skylark
