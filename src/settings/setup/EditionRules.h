// The rules another edition keeps, read without touching its files, and their folder references
// translated into this program's folders: a rule names folders by that edition's row ids, which
// mean nothing here, so each reference goes through the edition's own folder of that id to the
// folder of the same name in the account of the same address here, else that account's Inbox;
// an address not registered here goes to the All Accounts aggregate.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

#include "accounts/AccountModel.h"
#include "rules/model/RulesModel.h"
#include "settings/setup/ImportableAccount.h"

namespace skylark {

class AccountMiniModel;
class FolderMiniModel;

class EditionRules {
 public:
  struct Targets {
    std::function<AccountModelPtr(const QString& mail)> registered;  // letter case ignored
    std::function<AccountModelPtr()> aggregate;                      // All Accounts
  };
  // One edition's records, looked up by the old account's row id (the first record of an id wins).
  class Edition {
   public:
    explicit Edition(const QList<ImportableAccountPtr>& records);
    AccountModelPtr oldAccount(qint64 rowid) const { return byRowid_.value(rowid); }

   private:
    QHash<qint64, AccountModelPtr> byRowid_;
  };

  // The rows of the edition's rule table ("idx", "name", "infox"), none when it has none.
  static QList<QVariantMap> ruleRows(const EditionFolder& edition, QStringList* problems = nullptr);
  // The folder of this program a reference of the edition stands for, or null with no target.
  static FolderPtr translate(const AccountMiniModel& account, const FolderMiniModel& folder, const Edition& edition,
                             const Targets& targets);
  // Every condition and action whose values are an account then a folder reference gets the
  // translated folder's reference; the account reference stays. Answers how many changed.
  static int translateRule(RulesModel& rule, const Edition& edition, const Targets& targets);
};

}  // namespace skylark
