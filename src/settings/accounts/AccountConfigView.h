// The Accounts pane: one 45-point row an account (title, address, off when disabled), the row
// chosen is the account the settings edit, and the bottom bar's add menu and remove button.
#pragma once

#include <QList>

#include <vector>

#include "platform/foundation/NotificationCenter.h"

#include "settings/accounts/AccountsPanePorts.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KMenu;

class AccountConfigView : public FlippedView {
 public:
  static constexpr QSizeF kSize{600, 480};
  static constexpr double kRowHeight = 45, kBarHeight = 32;
  explicit AccountConfigView(AccountsPanePorts ports);
  ~AccountConfigView() override;

  // Reads the rows again (after an account is added, removed, switched or moved).
  void Refresh();
  const QList<AccountsPaneRow>& rows() const { return rows_; }
  // A click on a row (or on its gear: the gear chooses its own row first).
  void selectRow(int index);
  int selectedRow() const;
  // The remove button is there only while an account is chosen.
  bool canRemove() const { return selectedRow() >= 0; }
  void Remove();
  KButton* removeButton() const { return remove_; }
  KMenu* addMenu() const { return addMenu_; }

 private:
  void layoutRows();

  AccountsPanePorts ports_;
  QList<AccountsPaneRow> rows_;
  FlippedView* list_ = nullptr;
  KButton* add_ = nullptr;
  KButton* remove_ = nullptr;
  KMenu* addMenu_ = nullptr;
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace skylark
