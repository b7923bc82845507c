// Files handed to the program (a double click, "Open With", the command line): stored messages
// are read into reader windows, exported account settings are imported after the user confirmed
// what they hold, and every other file is attached to one new message.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "accounts/AliasList.h"
#include "app/logic/Dialogs.h"

namespace skylark {

class AccountModel;
class LightModel;

class OpenedFiles {
 public:
  enum class Kind { Message, Settings, Ordinary };

  struct Hooks {
    // The first enabled account that is neither local nor the aggregate; may be null.
    std::function<std::shared_ptr<AccountModel>()> realAccount;
    std::function<void(const std::shared_ptr<LightModel>&)> readEmlMessage;
    std::function<void(const QStringList&)> newMessageForFiles;
    // Hands over the account the user agreed to, to be registered and started (the importer tells
    // the user how that went); an error when it cannot be handed over.
    std::function<Error(const std::shared_ptr<AccountModel>&)> importAccount;
    std::shared_ptr<Dialogs> dialogs;
    // Message files larger than this are not read.
    qint64 emlSizeCap = 50 * 1024 * 1024;
  };

  // What one request came to: whether anything was done, and why not for each file that was not.
  struct Outcome {
    int readers = 0;
    int imports = 0;
    int attached = 0;
    QStringList problems;
    bool didSomething() const { return readers + imports + attached > 0; }
  };

  explicit OpenedFiles(Hooks hooks);
  // The composition root hands settings files to the account importer, which sits above.
  void setImportAccount(std::function<Error(const std::shared_ptr<AccountModel>&)> import) {
    hooks_.importAccount = std::move(import);
  }

  // By the lower-cased extension alone.
  static Kind kindOf(const QString& path);
  // The confirmation text of an exported settings file: address, servers and their security.
  // Every server is listed, the sending servers of aliases included.
  static QString settingsSummary(const AccountModel& account);
  static QList<AliasPtr> aliasesWithOwnServer(const AccountModel& account);

  // The sorting, in the order given; main thread.
  Outcome SLOpenFiles(const QStringList& paths);
  // One file: true only when something was done with it; `reason` says why not.
  bool openFile(const QString& path, QString* reason = nullptr);

 private:
  bool readMessage(const QString& path, const std::shared_ptr<AccountModel>& account, QString* problem);
  bool importSettings(const QString& path, QString* problem);

  Hooks hooks_;
};

}  // namespace skylark
