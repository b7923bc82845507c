// The folder-name translation table: Gmail's standard folders under their lower-case English name,
// each with the folder code it gives and its names in Gmail's interface languages.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace skylark {

struct GmailFolderNames {
  struct Entry {
    QString english;    // "sent mail", "drafts"…
    qint64 code;        // the folder code; -1 for "chats", which gives none
    QStringList names;  // a name matches when both, lower-cased in NFC, are equal
  };
  // Built once, read-only afterwards (the application controller's `languages`).
  static const QList<Entry>& table();
  // The entry one of whose names equals `name`, both lower-cased in NFC, or null.
  static const Entry* entryForName(const QString& name);
};

}  // namespace skylark
