// The General pane: language, unified inbox, Dock and tray, the default mail program, the Delete
// key, sounds, links, when messages are marked read and where attachments are saved.
#pragma once

#include <QList>
#include <QPair>

#include "core/InterfaceLanguage.h"
#include "settings/prefs/PrefsPane.h"

namespace skylark {

class GeneralView : public PrefsPane {
 public:
  static constexpr QSizeF kSize{600, 360};
  static inline const QString& kLanguagesKey = kInterfaceLanguagesKey;

  explicit GeneralView(PrefsPorts ports);

  // The 29 languages in menu order: title, code.
  static const QList<QPair<QString, QString>>& languages();
  // The language the pane marks: the last element of "AppleLanguages", "" when there is none.
  static QString currentLanguage(const QStringList& stored);

  KCheckBox* defaultClientBox() const { return defaultClient_; }
  KLabel* defaultClientNote() const { return defaultClientNote_; }
  // Asks the desktop again whether this program is the default (the pane is built, the window
  // comes to the front): the box shows "checking…" and is disabled until the answer.
  void recheckDefaultClient();

 private:
  void buildLanguages();
  void buildDefaultClient();
  void buildDownloadFolder();
  void showDefaultClient(bool isDefault);

  KCheckBox* defaultClient_ = nullptr;
  KLabel* defaultClientNote_ = nullptr;
  QString defaultClientTitle_;
  // Answers to questions asked before the newest are dropped: only the newest says how it is now.
  quint64 defaultClientQuestion_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
