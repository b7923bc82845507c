// The Advanced pane: the IMAP fetch size, the sender icons' reset and the contacts' import (with
// the CardDAV servers whose books are kept in step with the contacts), the
// two system-wide hot keys, the single-key set, the contact, search, spam, graphics and gesture
// options and, outside the store build, the log options.
#pragma once

#include "settings/prefs/PrefsPane.h"

namespace skylark {

class CardDavBooksRow;
class KButton;
class KCheckBox;
class KPopUpButton;
class KShortcutRecorder;

class AdvancedView : public PrefsPane {
 public:
  static constexpr QSizeF kSize{600, 800};

  explicit AdvancedView(PrefsPorts ports);
  ~AdvancedView() override;

  KButton* resetIconsButton() const { return profButton_; }
  KButton* syncContactsButton() const { return importButton_; }
  KCheckBox* webPicturesBox() const { return webPictures_; }
  // The "CardDAV books:" row (null when the program has no CardDAV servers to list).
  CardDavBooksRow* cardDavBooks() const { return cardDavBooks_; }
  // "Contacts folder:": the folder's name, then "Choose…" (null where there is no folder).
  KPopUpButton* contactsFolderMenu() const { return contactsFolder_; }
  // Slot 0 "New Message", 1 "Show App".
  KShortcutRecorder* recorder(int slot) const { return recorders_[slot]; }
  KLabel* hotKeysNote() const { return hotKeysNote_; }
  // The title beside the slot's recorder (with what the desktop bound, where it says).
  KLabel* hotKeyLabel(int slot) const { return labels_[slot]; }
  // The last refusal told, as its alert's title and text (tests read it).
  QString lastRefusal() const { return lastRefusal_; }
  // The last import's sheet text ("%1 addresses, %2 groups imported ").
  QString lastImportText() const { return lastImportText_; }

 protected:
  // The panes are kept while the window lives: the folder is shown as it is now.
  void showEvent(QShowEvent* event) override;

 private:
  void buildButtons();
  void buildWebPictures();
  void buildContactsFolder();
  void showContactsFolder();
  void buildRecorder(int slot);
  void refreshHotKeys();
  void refuse(int key, int modifiers, const ShortcutValidator::Refusal& refusal);
  void showImport(qint64 addresses, qint64 groups);

  KButton* profButton_ = nullptr;
  KButton* importButton_ = nullptr;
  KCheckBox* webPictures_ = nullptr;
  CardDavBooksRow* cardDavBooks_ = nullptr;
  KPopUpButton* contactsFolder_ = nullptr;
  KShortcutRecorder* recorders_[2] = {nullptr, nullptr};
  KLabel* labels_[2] = {nullptr, nullptr};
  KLabel* hotKeysNote_ = nullptr;
  std::shared_ptr<void> hotKeysWatch_;
  QString lastRefusal_, lastImportText_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
