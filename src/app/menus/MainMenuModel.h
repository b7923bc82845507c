// The main menu built in code: the eight top-level menus (the application menu's items live in
// File and Help, as on Linux desktops), every item a KMenuItem with its tag or its direct action,
// its key equivalent from the one table, and the outlet names the localisation looks up. The
// model holds the one set of items; each window's menu bar shows them in menus of its own.
#pragma once

#include "platform/ui/KMenu.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

namespace skylark {

class KActionTarget;

class MainMenuModel : public QObject {
  Q_OBJECT
 public:
  // Tags 100 and 101 are the Messages menu's Folder and Labels items, which the controller
  // inserts at these positions each time the menu opens.
  static constexpr qint64 kTagFolderItem = 100, kTagLabelsItem = 101;
  static constexpr int kFolderItemIndex = 14, kLabelsItemIndex = 15;
  // The action of the tagged items; the controller reads the tag.
  static inline const QByteArray kTaggedAction = QByteArrayLiteral("Metodone:");

  // `target` takes the tagged items and the direct actions; the editing actions (cut:, copy:…)
  // have none and travel the responder chain from the focused widget.
  explicit MainMenuModel(std::shared_ptr<KActionTarget> target, QObject* parent = nullptr);
  ~MainMenuModel() override;

  // The main menu: eight items, each with its top-level menu as submenu. Its key equivalents are
  // the ones the kit offers every key press (KMenu::setMainMenu).
  KMenu* root() const { return root_; }
  QList<KMenu*> topLevelMenus() const { return menus_; }
  // The top-level menu's English title (the localisation key): "File" … "Help".
  QString englishTitle(int index) const;
  KMenu* messagesMenu() const { return menus_.value(4); }

  KMenuItem* item(const QString& name) const { return byName_.value(name); }
  KMenuItem* itemWithTag(qint64 tag) const { return byTag_.value(tag); }
  QList<KMenuItem*> allItems() const;

  // One validation for every window's bar and every key equivalent.
  void setValidator(KMenu::Validator validator);
  const KMenu::Validator& validator() const { return validator_; }
  // Ask the bars to read the top-level titles again (after the localisation changed them).
  void titlesChanged() { emit topLevelTitlesChanged(); }

 signals:
  void topLevelTitlesChanged();

 private:
  void build(const std::shared_ptr<KActionTarget>& target);

  KMenu* root_ = nullptr;
  QList<KMenu*> menus_;
  QStringList english_;
  QHash<QString, KMenuItem*> byName_;
  QHash<qint64, KMenuItem*> byTag_;
  KMenu::Validator validator_;
};

}  // namespace skylark
