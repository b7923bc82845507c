// The rules window's list of rules and the rows of pop-ups of a rule's conditions and actions.
// The list draws each rule as two lines (name, state) and moves a rule by dragging it to a gap;
// a row writes every choice into the condition or action of the working copy at once and shows
// an account or folder that is gone as "(missing) …" without replacing it. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/KView.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleMenuItem.h"

namespace skylark {

class KButton;
class KLabel;
class KPopUpButton;
class KTextField;
class RulesEditController;

// What a row's command entries do: they act outside the working copy (a sound played, the Sounds
// panel, a directory chooser), so the window that owns the rows supplies them.
struct RuleRowCommands {
  std::function<void(const CustomSoundPtr& sound)> playSound;
  // "Add/Remove Custom Sounds...": the panel; the row shows the sounds again when it is done.
  std::function<void(std::function<void()> done)> customSounds;
  // "Others…": a directory, or empty when the chooser was cancelled.
  std::function<void(const QString& start, std::function<void(const QString& directory)> answer)> chooseDirectory;
  // "Add/Remove Scripts…": the Scripts sheet; done once it has ended, so the row lists the scripts
  // added there.
  std::function<void(std::function<void()> done)> scripts;
};

class RulesListView : public KView {
  Q_OBJECT
 public:
  static constexpr double kRowHeight = 44;
  RulesListView(const QRectF& frame, std::shared_ptr<RulesEditController> controller, QWidget* parent = nullptr);

  qint64 rowAt(QPointF point) const;
  // The gap nearest the point: 0 above the first row, the count below the last.
  qint64 gapAt(QPointF point) const;
  // What a click on the row does: the controller's guard decides.
  void clickRow(qint64 row);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<RulesEditController> controller_;
  qint64 pressed_ = -1, dropGap_ = -1;
  QPointF pressPoint_;
};

// One condition or one action of the working copy.
class RuleItemRow : public KView {
  Q_OBJECT
 public:
  static constexpr double kRowHeight = 27;
  using Changed = std::function<void()>;  // the row list changed (added, removed)

  RuleItemRow(const QRectF& frame, ConditionPtr condition, bool firstRow, RuleMenuSources menus, Changed changed,
              QWidget* parent = nullptr);
  RuleItemRow(const QRectF& frame, ActionPtr action, bool firstRow, RuleMenuSources menus, Changed changed,
              QWidget* parent = nullptr);

  // The row shows another condition or action of its kind (the rows are kept across selections).
  void bind(ConditionPtr condition, bool firstRow);
  void bind(ActionPtr action, bool firstRow);

  ConditionPtr condition() const { return condition_; }
  ActionPtr action() const { return action_; }
  void setCommands(std::shared_ptr<const RuleRowCommands> commands) { commands_ = std::move(commands); }
  KPopUpButton* kindPopUp() const { return kind_; }
  KPopUpButton* firstPopUp() const { return first_; }
  KPopUpButton* secondPopUp() const { return second_; }
  KTextField* valueField() const { return value_; }
  KButton* removeButton() const { return del_; }
  // "From contains news@", "Move Message to Newsletters": what the row shows, in words.
  QString shownText() const;
  // Whether a pop-up shows a reference that is gone (drawn in red).
  bool showsMissing() const { return missing_; }

 private:
  void build(bool firstRow);
  void populate(bool reset);
  void fillFirst(bool reset);
  void fillSecond(bool reset);
  void kindChosen();
  void firstChosen();
  void secondChosen();
  void commandChosen(qint64 tag);

  ConditionPtr condition_;
  ActionPtr action_;
  RuleMenuSources menus_;
  Changed changed_;
  std::shared_ptr<const RuleRowCommands> commands_;
  bool firstRow_ = false;
  bool missing_ = false;
  KPopUpButton *kind_ = nullptr, *first_ = nullptr, *second_ = nullptr;
  KTextField* value_ = nullptr;
  KLabel* days_ = nullptr;
  KButton *add_ = nullptr, *del_ = nullptr;
  RuleMenu firstMenu_, secondMenu_;
};

}  // namespace skylark
