// Building a window's bar from the model.
#include "app/menus/MainMenuBar.h"

#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuKeys.h"
#include "app/menus/MainMenuModel.h"
#include "platform/ui/KMenu.h"

namespace skylark {

MainMenuBar::MainMenuBar(MainMenuModel& model, MainMenuController& controller, QWidget* parent)
    : QMenuBar(parent), model_(&model) {
  setObjectName(QStringLiteral("mainMenuBar"));
  // Our own bar always: validation runs on our aboutToShow, which an exported menu would not keep.
  setNativeMenuBar(false);
  const QList<KMenu*> shared = model.topLevelMenus();
  for (int i = 0; i < shared.size(); ++i) {
    auto* menu = new KMenu(shared[i]->title(), this);
    menu->setObjectName(shared[i]->objectName());
    menu->setProperty(MainMenuController::kMenuRoleProperty, model.englishTitle(i));
    menu->setToolTipsVisible(true);  // an item still to come says so
    menu->setValidator(model.validator());
    menu->addActions(shared[i]->actions());
    if (i == 4) {
      QPointer<KMenu> guarded(menu);
      connect(menu, &QMenu::aboutToShow, this, [&controller, guarded] {
        if (!guarded) return;
        controller.menuWillOpen(*guarded);
        guarded->update();
      });
    }
    addMenu(menu);
    menus_ << menu;
  }
  retitle();
  connect(&model, &MainMenuModel::topLevelTitlesChanged, this, &MainMenuBar::retitle);
}

KMenu* MainMenuBar::menuAt(int index) const { return menus_.value(index); }

void MainMenuBar::retitle() {
  if (!model_) return;
  const QList<KMenu*> shared = model_->topLevelMenus();
  for (int i = 0; i < menus_.size() && i < shared.size(); ++i) {
    QString title = shared[i]->title();
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Alt+letter opens the menu; a translation without the letter has no mnemonic.
    const QChar letter = mainMenuMnemonic(model_->englishTitle(i));
    const qsizetype at = letter.isNull() ? -1 : title.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0) title.insert(at, QLatin1Char('&'));
    menus_[i]->setTitle(title);
  }
}

}  // namespace skylark
