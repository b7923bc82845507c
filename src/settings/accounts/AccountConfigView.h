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
class KView;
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
  // The row's gear: chooses its row, then opens the edit sheet on it.
  void showAccountPanel(int index);
  // The row's switch. The last enabled account cannot be switched off; a switch waits, disabled,
  // for the account's queue to answer.
  void enableRow(int index, bool on);
  bool canSwitch(int index) const;
  KButton* switchAt(int index) const;
  KButton* gearAt(int index) const;
  // A drop of row `from` into the gap above row `gap` (the rows' count: under the last row), as
  // the drag of a row ends; false when refused, and then nothing is stored.
  bool dropRow(int from, int gap, bool ontoRow = false);
  // The rows' drop rules as they always were (on by default); see AccountOrder::drop.
  void setLiteralQuirks(bool on) { literalQuirks_ = on; }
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
  // The rows' views as shown, with the data each was made from.
  QList<KView*> rowViews_;
  QList<AccountsPaneRow> shownRows_;
  QList<KButton*> switches_, gears_;
  QList<qint64> switching_;  // rows whose switch waits for the account's answer
  bool literalQuirks_ = true;
  int dragging_ = -1;

  void dragTo(int from, double listY, bool released);
};

}  // namespace skylark
