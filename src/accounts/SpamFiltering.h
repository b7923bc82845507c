// New mail through the outside spam filter: every new message gets its score, those above 50
// are moved to the account's Spam folder and returned, so the back end leaves them out of its
// rules, lists and notifications. Without a Spam folder nothing is taken as spam.
#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class FolderModel;
class LightModel;

// Moves messages between folders; the message operations fill it. By default it cannot.
class SpamMover {
 public:
  virtual ~SpamMover() = default;
  virtual Error MoveMessages(const std::shared_ptr<AccountModel>& account, const QList<std::shared_ptr<LightModel>>& messages,
                             const std::shared_ptr<FolderModel>& folder);
};

class SpamFiltering {
 public:
  // The messages judged spam and moved. Empty when the filter is off, there is no filter or no
  // Spam folder, or the move failed (they are new mail then, and nothing is lost). Blocks for
  // the filter's answer (one call for the batch where the filter takes batches): a back-end
  // thread only.
  static QList<std::shared_ptr<LightModel>> FilterSpam(const std::shared_ptr<AccountModel>& account,
                                                       const QList<std::shared_ptr<LightModel>>& messages);
  // The same over texts the caller already holds (texts[i] is messages[i]'s, as it came from the
  // server): IMAP judges its new mail once the batch's bodies are stored, from what it read.
  static QList<std::shared_ptr<LightModel>> FilterSpam(const std::shared_ptr<AccountModel>& account,
                                                       const QList<std::shared_ptr<LightModel>>& messages,
                                                       const QList<QByteArray>& texts);

  // Whether the account's new mail is judged now: the preference on, a filter and a Spam folder.
  static bool Judges(const std::shared_ptr<AccountModel>& account);

  static constexpr qint64 kSpamAbove = 50;
};

}  // namespace skylark
