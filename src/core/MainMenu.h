// The main menu as the core layers see it: items reached by their tag, never by position, so a
// reordered menu cannot make a setting change the wrong command.
#pragma once

#include <QString>
#include <QtGlobal>

namespace skylark {

class MainMenu {
 public:
  // Tags of the message commands whose key equivalents follow the archive-key preference.
  static constexpr qint64 kTagMoveToTrash = 5;
  static constexpr qint64 kTagArchive = 6;
  // The key equivalent of Backspace (character code 8).
  static inline const QString kBackspace = QString(QChar(8));

  virtual ~MainMenu() = default;

  virtual bool hasItemWithTag(qint64 tag) const = 0;
  // `command` adds the Command (Control) modifier; without it the key has no modifier.
  virtual void SetKeyEquivalent(qint64 tag, const QString& key, bool command) = 0;
};

}  // namespace skylark
