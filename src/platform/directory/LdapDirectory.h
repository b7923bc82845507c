// The directory server as the composer's completion asks it: searches run on two lanes of the
// directory's own, each a queue over one kept connection, so one composer's search held by a slow
// server never holds another's; each is answered on the main queue, and a search cancelled (by a
// newer text) is abandoned on the server within a tick. The server and who reads it are the
// stored settings, read on a lane before the first search (or at a reload); once a read found none
// stored, a search answers nothing at once. Signing in checks typed settings on a connection of
// their own before anything is stored.
#pragma once

#include <QHash>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/directory/DirectorySearchPort.h"
#include "platform/directory/LdapConnection.h"
#include "platform/directory/LdapSettings.h"

namespace skylark {

class SerialQueue;

class LdapDirectory final : public DirectorySearchPort, public std::enable_shared_from_this<LdapDirectory> {
 public:
  // Reads the settings; runs on the directory's queue, never on the main thread.
  using SettingsSource = std::function<LdapSettings::Loaded()>;
  // Nothing is read until the first search or reload.
  static std::shared_ptr<LdapDirectory> create(SettingsSource source, LdapConnection::Limits limits = {});
  ~LdapDirectory() override;

  std::uint64_t search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) override;
  void cancel(std::uint64_t id) override;

  // Reads the settings now (on the queue), and makes the connection anew at the next search:
  // after the user linked or unlinked a directory.
  void reload();
  // Whether the last read of the settings found a directory to ask; false before it ended.
  bool linked() const;
  // Runs `block` on the main queue once everything queued on the directory before it has run:
  // a marker that proves a moment passed.
  void afterQueued(std::function<void()> block);

  // Stores settings the user typed, only once a fresh connection with them bound: a failed
  // sign-in (a wrong password, a host that is not there, a server without TLS) keeps whatever was
  // stored before. `store` writes them (on the directory's sign-in queue); after it succeeded the
  // settings are read again. `done` runs on the main queue with the bind's or the store's error.
  using Store = std::function<Error(const LdapSettings& typed)>;
  void signIn(LdapSettings typed, Store store, std::function<void(Error)> done);
  // Runs `forget` (deleting the stored settings) on the sign-in queue, then reads them again;
  // `done` runs on the main queue with its error.
  void signOut(std::function<Error()> forget, std::function<void(Error)> done);

  static constexpr int kLanes = 2;

  // What the searches ended with, newest last (main thread): errors are the directory's state,
  // never an exception, and never a user's alert for a keystroke.
  Error lastError() const { return lastError_; }

 private:
  struct Core;
  LdapDirectory(SettingsSource source, LdapConnection::Limits limits);

  struct Lane;
  std::shared_ptr<Core> core_;
  std::shared_ptr<SerialQueue> signInQueue_;
  // Main thread only: the cancel flags of the searches not answered yet, and how many searches
  // each lane has not answered (a new one goes to the least busy).
  QHash<std::uint64_t, std::shared_ptr<std::atomic<bool>>> pending_;
  int busy_[kLanes] = {};
  std::uint64_t next_ = 0;
  Error lastError_;
};

}  // namespace skylark
