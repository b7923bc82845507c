// The Composing pane: the identities new messages and replies are sent with, the composer's
// options, the editing aids, where the signature goes and the send delay. It stores preferences
// only; the composer reads them and follows their change notices.
#pragma once

#include <QPointer>

#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "settings/prefs/PrefsPane.h"

namespace skylark {

class InteractionView : public PrefsPane {
 public:
  static constexpr QSizeF kSize{600, 410};
  explicit InteractionView(PrefsPorts ports);

  // The identity kinds of the pop-ups and what each stores.
  enum IdentityKind { kSender = 1, kReplier = 3, kSenderLastChance = 4, kReplierLastChance = 5 };
  // What a chosen identity stores: the "Selected Account" item's empty string as it is; an
  // address only when it is not blank, and then untrimmed. Nothing for any other kind.
  static void saveIdentity(PreferenceModel& prefs, int kind, const QString& chosen, bool isSelectedAccountItem);

 private:
  struct IdentityRow {
    QPointer<KPopUpButton> popUp;
    int kind = 0;
    PrefKey key;
    PrefBinding* binding = nullptr;
  };
  KPopUpButton* addIdentityRow(const QString& label, const QString& menuName, int kind, PrefKey key);
  QList<KPopUpItem> identityItems() const;
  // The accounts and aliases again (one was added, removed, switched on or off), each pop-up
  // showing its stored identity; one whose identity is no longer listed falls back to "Selected
  // Account", and that is stored.
  void refillIdentities();

  std::vector<IdentityRow> identityRows_;
  std::vector<NotificationCenter::Token> accountObservers_;
};

}  // namespace skylark
