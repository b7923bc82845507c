// Where the main program and its extensions exchange files: the exchange folder inside the
// program's data folder, and the names of the files and folders in it. Both sides take the paths
// from here, so they cannot drift apart.
#pragma once

#include <QString>

namespace skylark {

class ExtensionUtilities {
 public:
  // "SharedData".
  static QString GroupFolderName();
  // The shared container: the program's data folder; empty when it cannot be told.
  static QString GroupPath();
  // The exchange folder: GroupPath with GroupFolderName appended; empty when GroupPath is.
  static QString GroupDataPath();

  // Names inside the exchange folder.
  static inline const QString kAccountsFile = QStringLiteral("Accounts.plist");
  static inline const QString kContactsFolder = QStringLiteral("Contacts");
  static inline const QString kAddressesFile = QStringLiteral("Addresses.plist");
  static inline const QString kGroupsFile = QStringLiteral("Groups.plist");
  static inline const QString kTodayFolder = QStringLiteral("Today");
  static inline const QString kFileExtension = QStringLiteral(".plist");
  // Both sides take an exclusive lock on this file of the exchange folder around every access.
  static inline const QString kLockFile = QStringLiteral(".lock");
};

}  // namespace skylark
