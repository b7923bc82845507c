// The accounts another edition of the program keeps in its data folder, read without touching
// it: the account rows of its account database, and for each account its folder tree, from the
// folder layout of that edition. Every path is built from the edition's folder with names made
// safe, so a row cannot lead the reading outside it. Never on the main thread: the files may be
// large and slow.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "accounts/AccountModel.h"

namespace skylark {

struct EditionAccount {
  AccountModelPtr account;  // not registered, with the edition's folders in memory
  bool justPresent = false;  // an account of that address is registered here already
};

enum class EditionLayout {
  first,   // a folder per account named with the Base64 of its address, "FoldersNgx.db" in it
  second,  // a folder per account named as this program names its own, "Data.db" in it
};

// One other edition whose data folder may hold accounts.
struct EditionFolder {
  QString identifier;   // tells the edition apart (its application id or folder name)
  QString displayName;  // as the import window names it
  QString dataFolder;
  EditionLayout layout = EditionLayout::second;
};

class EditionAccounts {
 public:
  using Layout = EditionLayout;
  // What one edition's folder gives; rows that make no account are skipped and told in
  // `problems`. `registered` answers whether an address (any letter case) is registered here.
  static QList<EditionAccount> read(const QString& dataFolder, Layout layout,
                                    const std::function<bool(const QString& mail)>& registered,
                                    QStringList* problems = nullptr);
  // The account's own folder in the edition, or "" when its name would not stay inside it.
  static QString accountFolder(const QString& dataFolder, Layout layout, const AccountModel& account);
};

}  // namespace skylark
