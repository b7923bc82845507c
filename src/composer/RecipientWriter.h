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
#include "platform/mail/MCOAddress.h"

namespace skylark {

class DispatchQueue;
class ModelContacts;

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

  RecipientWriter(std::shared_ptr<ModelContacts> contacts, std::shared_ptr<RecipientHooks> hooks,
                  std::shared_ptr<DispatchQueue> background);

  // One change added `added` (any number): one store batch now, the hook once the burst is over.
  // `now` reads the fields as they stand when the hook runs.
  void added(const QList<MCOAddress>& added, const QString& accountMail, std::function<Recipients()> now);
  // A hook run waits for the burst to end.
  bool hookPending() const { return hookTimer_.isActive(); }

 private:
  std::shared_ptr<ModelContacts> contacts_;
  std::shared_ptr<RecipientHooks> hooks_;
  std::shared_ptr<DispatchQueue> background_;
  std::function<Recipients()> now_;
  QTimer hookTimer_;
};

}  // namespace skylark
