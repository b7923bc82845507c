// What a composer's recipient fields tell the rest of the program: the addresses the user added
// go to the address store as one batch per change, written off the main thread, and the
// plug-ins' changed-recipients hook runs once, a short while after the last change of a burst.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "platform/mail/RecipientList.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

class AddressCompletionSource;
class DispatchQueue;
class GroupModel;
class ModelContacts;

// A stored group as the fields hold it.
RecipientGroup recipientGroupOf(const GroupModel& group);

// The plug-ins' hook over a composer's recipients (off the main thread).
class RecipientHooks {
 public:
  virtual ~RecipientHooks() = default;
  virtual void recipientsChanged(const QList<MCOAddress>& to, const QList<MCOAddress>& cc, const QList<MCOAddress>& bcc) = 0;
};

// No plug-in host runs yet: the hook has nobody to tell.
class NoRecipientHooks final : public RecipientHooks, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("changed-recipients hooks"); }
  void recipientsChanged(const QList<MCOAddress>&, const QList<MCOAddress>&, const QList<MCOAddress>&) override {}
};

class RecipientWriter {
 public:
  struct Recipients {
    QList<MCOAddress> to, cc, bcc;
  };
  // How long the hook waits after a change for the next one.
  static constexpr int kHookDelayMs = 400;

  // `store` holds the groups and takes the removals; it may be empty (no groups are known).
  RecipientWriter(std::shared_ptr<ModelContacts> contacts, std::shared_ptr<RecipientHooks> hooks,
                  std::shared_ptr<DispatchQueue> background, std::shared_ptr<AddressCompletionSource> store = {});

  // One change added `added` (any number): one store batch now, the hook once the burst is over.
  // `now` reads the fields as they stand when the hook runs.
  void added(const QList<MCOAddress>& added, const QString& accountMail, std::function<Recipients()> now);
  // Tokens went: no store write, the hook as for an addition.
  void removed(std::function<Recipients()> now);
  // Groups a change made or named: one batch. Until the store has published them they are found
  // here, so a second paste of the same group text names the group the first one made.
  void groupsAdded(const QList<RecipientGroup>& groups);
  // The group of that name made in the program (the store's own groups, not a provider's).
  std::optional<RecipientGroup> storedGroup(const QString& name) const;
  // The token menu's items: the store forgets the addresses and groups; Contacts gains people.
  void removeFromStore(const QList<MCOAddress>& addresses, const QList<RecipientGroup>& groups);
  // One batch of AddContacts, written off the main thread.
  void addToContacts(const QList<MCOAddress>& addresses, const QString& accountMail);
  // The token menu's "Add to Contacts": written into the user's contacts, then remembered.
  void addToContactsBook(const QList<MCOAddress>& addresses, const QString& accountMail);
  // A hook run waits for the burst to end.
  bool hookPending() const { return hookTimer_.isActive(); }

 private:
  void remember(const QList<MCOAddress>& addresses, const QString& accountMail, bool book);
  void scheduleHook(std::function<Recipients()> now);
  std::shared_ptr<ModelContacts> contacts_;
  std::shared_ptr<RecipientHooks> hooks_;
  std::shared_ptr<DispatchQueue> background_;
  std::shared_ptr<AddressCompletionSource> store_;
  QList<RecipientGroup> made_;  // groups of this composer not yet certain to be in the snapshot
  std::function<Recipients()> now_;
  QTimer hookTimer_;
};

}  // namespace skylark
