/*
 * Draws the selectable, draggable list of rules and runs the pop-up rows that edit one condition
 * or action each. The list keeps only drag state; selection and order belong to the controller,
 * whose callbacks trigger a redraw. A row flattens the item's menus, fills its pop-ups from them
 * and maps a choice back through the index stored in each pop-up entry. Data runs from kind to
 * first value to second value, because each step can change what the next one offers, so the fills
 * have to keep that order.
 */
#include "rules/editor/RuleRows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardItemModel>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextField.h"
#include "rules/editor/RuleReferences.h"
#include "rules/editor/RulesEditController.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleCodes.h"
#include "ui/appearance/Colors.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

const QColor kMissing(200, 30, 30);

// The menu's entries as the pop-up lists them: separators left out, submenus flattened.
RuleMenu flatten(const RuleMenu& menu) {
  RuleMenu out;
  for (const RuleMenuItem& item : menu) {
    if (item.separator) continue;
    RuleMenuItem own = item;
    // The children follow as entries of their own, so the copy must not carry them too: A with
    // submenu B, C comes out as A, B, C.
    own.children.clear();
    out << own;
    if (!item.children.isEmpty()) out << flatten(item.children);
  }
  return out;
}

// Each entry carries its index in the flattened menu as representedObject, which chosen() uses to
// find the menu item again. An item "Inbox" with indent 1 and unread "7" gets two leading spaces
// and reads "Inbox (7)".
QList<KPopUpItem> popUpItems(const RuleMenu& menu) {
  QList<KPopUpItem> items;
  for (qsizetype i = 0; i < menu.size(); ++i) {
    const RuleMenuItem& m = menu[i];
    QString title = QString(int(m.indent) * 2, QLatin1Char(' ')) + m.title;
    if (!m.unread.isEmpty()) title += QStringLiteral(" (%1)").arg(m.unread);
    items << KPopUpItem{title, m.tag, QVariant(qlonglong(i)), m.enabled, {}};
  }
  return items;
}

// A row shown another item of the same shape keeps its menus: filling a pop-up is most of the
// cost of a selection change.
void setItems(KPopUpButton* popUp, const QList<KPopUpItem>& items) {
  const QList<KPopUpItem> shown = popUp->items();
  // An entry added by appendMissing makes the sizes differ, so the next fill replaces the list and
  // the added entry goes away.
  const bool same = shown.size() == items.size() && std::equal(shown.begin(), shown.end(), items.begin(), [](const KPopUpItem& a, const KPopUpItem& b) {
    return a.title == b.title && a.tag == b.tag && a.representedObject == b.representedObject && a.enabled == b.enabled;
  });
  if (!same) popUp->setItems(items);
}

// The same account or folder, or the same plain value.
bool sameValue(const ArchiveValue& a, const ArchiveValue& b) {
  if (const auto x = a.objectAs<AccountMiniModel>())
    if (const auto y = b.objectAs<AccountMiniModel>()) return x->isEqualToAccountMiniModel(*y);
  if (const auto x = a.objectAs<FolderMiniModel>())
    if (const auto y = b.objectAs<FolderMiniModel>()) return x->isEqualToFolderMiniModel(*y);
  if (const auto x = a.objectAs<CustomSoundModel>())
    if (const auto y = b.objectAs<CustomSoundModel>()) return x->isEqualToCustomSound(*y);
  if (const auto x = a.objectAs<AppleScriptModel>())
    if (const auto y = b.objectAs<AppleScriptModel>()) return x->isEqualToAppleScript(*y);
  if (const auto x = a.objectAs<SLPluginCapsule>())
    if (const auto y = b.objectAs<SLPluginCapsule>()) return x->isEqualToCapsule(*y);
  // Two null values do not match. Headings and commands have no value, so an unset stored value
  // must not select one of them.
  return !a.isNull() && a == b;
}

// Tells whether a stored value could belong to the current menu at all; objects are compared by
// their archive class, not by content.
bool sameKind(const ArchiveValue& a, const ArchiveValue& b) {
  if (a.type() != b.type()) return false;
  if (a.type() != ArchiveValue::Type::Object) return true;
  return a.object() && b.object() && a.object()->archiveClassName() == b.object()->archiveClassName();
}

int indexWithValue(const RuleMenu& menu, const ArchiveValue& value) {
  for (qsizetype i = 0; i < menu.size(); ++i)
    if (sameValue(menu[i].value, value)) return int(i);
  return -1;
}

// A reference the menu does not list, kept and shown in red at the end.
void appendMissing(KPopUpButton* popUp, const QString& title) {
  QList<KPopUpItem> items = popUp->items();
  // The index -1 points at no menu item, so chosen() returns null for this entry and picking it
  // again writes nothing.
  items << KPopUpItem{title, -2, QVariant(qlonglong(-1)), true, tr("This account or folder is gone; pick another.")};
  popUp->setItems(items);
  // Setting the items comes first, since the colour is put on the model row made for the new last
  // entry.
  if (auto* model = qobject_cast<QStandardItemModel*>(popUp->comboBox()->model()))
    if (QStandardItem* row = model->item(int(items.size() - 1))) row->setForeground(kMissing);
  popUp->selectItemAtIndex(int(items.size() - 1));
}

// Colours the text of the closed pop-up, with missing taking precedence over greyed. The colour
// stays in the palette, so each fill first calls this with false to remove what an earlier item
// left behind.
void markShown(KPopUpButton* popUp, bool missing, bool greyed = false) {
  QPalette palette = popUp->comboBox()->palette();
  const QColor colour = missing ? kMissing : greyed ? QColor(Qt::gray) : QColor(Qt::black);
  palette.setColor(QPalette::ButtonText, colour);
  palette.setColor(QPalette::Text, colour);
  popUp->comboBox()->setPalette(palette);
}

// The result points into the given menu and is valid only until that menu is filled again.
const RuleMenuItem* chosen(const KPopUpButton* popUp, const RuleMenu& menu) {
  const KPopUpItem* item = popUp->selectedItem();
  if (!item) return nullptr;
  const qlonglong at = item->representedObject.toLongLong();
  return at >= 0 && at < menu.size() ? &menu[at] : nullptr;
}

}  // namespace

// ---- the list of rules

RulesListView::RulesListView(const QRectF& frame, std::shared_ptr<RulesEditController> controller, QWidget* parent)
    : KView(frame, parent), controller_(std::move(controller)) {
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("rulesList"));
}

// Conversion to an integer cuts towards zero, so y = -10 would give row 0; the sign is therefore
// tested separately. With rows 44 high, y = 100 is row 2, and a point below the last row gives -1.
qint64 RulesListView::rowAt(QPointF point) const {
  const qint64 row = qint64(point.y() / kRowHeight);
  return point.y() < 0 || row >= controller_->rules().size() ? -1 : row;
}

qint64 RulesListView::gapAt(QPointF point) const {
  const qint64 count = controller_->rules().size();
  // Adding a half rounds to the nearest row edge: y = 60 gives gap 1 and y = 70 gives gap 2. The
  // clamp keeps points outside the list at its first or last gap.
  return std::clamp<qint64>(qint64(point.y() / kRowHeight + 0.5), 0, count);
}

void RulesListView::clickRow(qint64 row) {
  if (row < 0) return;
  setFocus(Qt::MouseFocusReason);
  // The controller answers through a callback, and the view may have been destroyed by then, so it
  // is held weakly.
  controller_->select(row, [self = QPointer<RulesListView>(this)](bool) {
    if (self) self->setNeedsDisplay();
  });
}

void RulesListView::drawRect(KCanvas& canvas, const QRectF&) {
  const Colors& colors = Colors::sharedColors();
  const QList<RulePtr> rules = controller_->rules();
  const double w = bounds().width();
  canvas.setFillColor(Qt::white);
  canvas.fillRect(bounds());
  for (qsizetype i = 0; i < rules.size(); ++i) {
    const RulesModel& rule = *rules[i];
    const QRectF cell(0, double(i) * kRowHeight, w, kRowHeight);
    const bool selected = i == controller_->selectedRow();
    if (selected) {
      canvas.drawGradient(KPath::rect(cell.adjusted(0, 0, 0, -1)),
                          {{colors.selection1(), 0}, {colors.selection2(), 0.05}, {colors.selection3(), 0.95}, {colors.selection1(), 1.0}},
                          90);
      canvas.setFillColor(QColor(0, 0, 0, 51));
      canvas.fillRect(QRectF(cell.x(), cell.y(), w, 1));
    } else if (i % 2) {
      canvas.setFillColor(QColor(244, 245, 245));
      canvas.fillRect(cell);
    }
    KTextCell name(rule.name().value_or(QString()), KFont::boldSystem(12),
                   selected ? QColor(Qt::white) : (rule.enabledx() ? QColor(Qt::black) : colors.excerptColor()));
    name.setTruncatesLastVisibleLine(true);
    canvas.drawText(name, QRectF(6, cell.y() + 5, w - 12, 18));
    KTextCell state(RulesEditController::stateText(rule), KFont::system(12), selected ? QColor(Qt::white) : colors.excerptColor());
    state.setTruncatesLastVisibleLine(true);
    canvas.drawText(state, QRectF(6, cell.y() + 22, w - 12, 18));
  }
  // The two-pixel line straddles the edge between rows: gap 2 is drawn from y = 87 to 89. A gap of
  // -1 means that no drag is under way.
  if (dropGap_ >= 0) {
    canvas.setFillColor(colors.selection1());
    canvas.fillRect(QRectF(0, double(dropGap_) * kRowHeight - 1, w, 2));
  }
}

void RulesListView::mousePressEvent(QMouseEvent* event) {
  pressed_ = rowAt(event->position());
  pressPoint_ = event->position();
  // Without this reset, a plain click could end in a drop at the gap of an earlier drag.
  dropGap_ = -1;
  clickRow(pressed_);
  event->accept();
}

void RulesListView::mouseMoveEvent(QMouseEvent* event) {
  // Movement under 4 pixels, across and down added together, still counts as a click: 2 across and
  // 1 down is 3 and starts no drag.
  if (pressed_ < 0 || (event->position() - pressPoint_).manhattanLength() < 4) return;
  dropGap_ = gapAt(event->position());
  setNeedsDisplay();
}

void RulesListView::mouseReleaseEvent(QMouseEvent* event) {
  // Both values are copied before the fields are cleared, so the view is already out of its drag
  // state when the controller is called.
  const qint64 source = pressed_, gap = dropGap_;
  pressed_ = dropGap_ = -1;
  setNeedsDisplay();
  // The press asked the controller to select this row. If it is not the selected one at release,
  // for instance because the controller refused, nothing is moved. The gap counts edges with the
  // dragged row still in its old place.
  if (source >= 0 && gap >= 0 && source == controller_->selectedRow())
    controller_->drop(source, gap, [self = QPointer<RulesListView>(this)](bool) {
      if (self) self->setNeedsDisplay();
    });
  event->accept();
}

void RulesListView::keyPressEvent(QKeyEvent* event) {
  const qint64 row = controller_->selectedRow();
  // With nothing selected (-1), Down goes to row 0. In an empty list the minimum is -1, which
  // clickRow ignores. At either end the row stays where it is.
  if (event->key() == Qt::Key_Down) return clickRow(std::min<qint64>(row + 1, controller_->rules().size() - 1));
  if (event->key() == Qt::Key_Up) return clickRow(std::max<qint64>(row - 1, 0));
  KView::keyPressEvent(event);
}

// ---- condition and action rows

RuleItemRow::RuleItemRow(const QRectF& frame, ConditionPtr condition, bool firstRow, RuleMenuSources menus, Changed changed,
                         QWidget* parent)
    : KView(frame, parent), condition_(std::move(condition)), menus_(std::move(menus)), changed_(std::move(changed)) {
  // Exactly one of condition_ and action_ is set in a row, and the shared methods test condition_
  // to tell which; this constructor sets the condition.
  build(firstRow);
}

RuleItemRow::RuleItemRow(const QRectF& frame, ActionPtr action, bool firstRow, RuleMenuSources menus, Changed changed,
                         QWidget* parent)
    : KView(frame, parent), action_(std::move(action)), menus_(std::move(menus)), changed_(std::move(changed)) {
  build(firstRow);
}

// Creates the controls once and connects their handlers, which read condition_ or action_ at the
// time of the event. That is why bind can swap the item without connecting anything again.
void RuleItemRow::build(bool firstRow) {
  firstRow_ = firstRow;
  const double w = frame().width();
  kind_ = new KPopUpButton(QRectF(0, 0, 150, 23));
  first_ = new KPopUpButton(QRectF(153, 0, 150, 23));
  second_ = new KPopUpButton(QRectF(306, 0, 150, 23));
  // The text field takes the same place as the second pop-up, so the two must not be visible
  // together; populate sees to that.
  value_ = new KTextField(QRectF(306, 0, 125, 23), KTextField::kEditable);
  days_ = new KLabel(QRectF(436, 3, 80, 20));
  days_->setStringValue(tr("Days Old"));
  add_ = new KButton(QRectF(w - 62, 0, 25, 23));
  add_->setTitle(QStringLiteral("+"));
  del_ = new KButton(QRectF(w - 32, 0, 25, 23));
  del_->setTitle(QStringLiteral("-"));
  // A flexible left margin keeps the two buttons at the right edge when the row is resized.
  add_->setAutoresizingMask(kViewMinXMargin);
  del_->setAutoresizingMask(kViewMinXMargin);
  for (KView* v : std::initializer_list<KView*>{kind_, first_, second_, value_, days_, add_, del_}) addSubview(v);
  kind_->setMenuName(condition_ ? QStringLiteral("clausesMenu") : QStringLiteral("actiontypeMenu"));
  kind_->setAction([this](KPopUpButton*) { kindChosen(); });
  first_->setAction([this](KPopUpButton*) { firstChosen(); });
  second_->setAction([this](KPopUpButton*) { secondChosen(); });
  value_->setEditHandler([this](KTextField* field) {
    if (condition_) condition_->setOptionText(field->stringValue());
  });
  // The new item goes into the rule, not into this row, so the owner has to be told through
  // changed_ to show it.
  add_->setActionBlock([this](KButton*) {
    if (condition_) {
      if (const RulePtr rule = condition_->rule()) rule->conditionControllerx()->AddCondition(ConditionModel::initWithRule(rule, false));
    } else if (const RulePtr rule = action_->rule()) {
      rule->actionControllerx()->AddAction(ActionModel::initWithRule(rule));
    }
    if (changed_) changed_();
  });
  del_->setActionBlock([this](KButton*) {
    if (condition_) {
      if (const RulePtr rule = condition_->rule()) rule->conditionControllerx()->RemoveCondition(condition_);
    } else if (const RulePtr rule = action_->rule()) {
      rule->actionControllerx()->RemoveAction(action_);
    }
    if (changed_) changed_();
  });
  // The first row keeps its item: a rule has at least one of each.
  del_->setVisible(!firstRow);
  populate(false);
}

// The new item must be of the kind the row was built with. The menu name is set only in build, and
// a row that still holds a condition would go on showing it after an action was bound.
void RuleItemRow::bind(ConditionPtr condition, bool firstRow) {
  condition_ = std::move(condition);
  firstRow_ = firstRow;
  del_->setVisible(!firstRow);
  populate(false);
}

void RuleItemRow::bind(ActionPtr action, bool firstRow) {
  action_ = std::move(action);
  firstRow_ = firstRow;
  del_->setVisible(!firstRow);
  populate(false);
}

// With reset true the kind has just been changed by the user, so plain options start at the first
// entry and an unlisted second value is replaced even if it is a missing reference. With false an
// existing item is being shown.
void RuleItemRow::populate(bool reset) {
  const RuleMenu kinds = flatten(condition_ ? condition_->ClauseMenuItems(firstRow_) : ActionModel::ActionTypeMenuItems());
  setItems(kind_, popUpItems(kinds));
  const qint64 kind = condition_ ? condition_->clause() : action_->actionType();
  if (!kind_->selectItemWithTag(kind)) {
    // A stored kind the menu does not offer here (a type this build leaves out of the menu) is
    // shown as it is, never as the entry that happens to be first.
    QList<KPopUpItem> items = kind_->items();
    const RuleMenuItem own = condition_ ? ConditionModel::menuItemForClause(kind) : ActionModel::menuItemForActionType(kind);
    items << KPopUpItem{own.title, kind, QVariant(qlonglong(-1)), true, {}};
    kind_->setItems(items);
    kind_->selectItemAtIndex(int(items.size() - 1));
  }
  // Cleared before both fills, because either of them may set it again.
  missing_ = false;
  fillFirst(reset);
  fillSecond(reset);
  const bool text = condition_ && condition_->hasOptionText();
  value_->setVisible(text);
  value_->setStringValue(text ? condition_->optionText().value_or(QString()) : QString());
  days_->setVisible(text && condition_->ConditionOptionType() == rulecodes::kCondDays);
  // This has to come after fillSecond, which may have made the second pop-up visible in the same
  // place.
  if (!value_->isHidden()) second_->setVisible(false);
}

void RuleItemRow::fillFirst(bool reset) {
  firstMenu_ = flatten(condition_ ? condition_->OptionFirstMenuItems(menus_) : action_->ActionFirstOptionMenuItems(menus_));
  markShown(first_, false);
  if (firstMenu_.isEmpty()) {
    first_->setVisible(false);
    return;
  }
  setItems(first_, popUpItems(firstMenu_));
  first_->setVisible(true);
  using namespace rulecodes;
  const int kind = condition_ ? condition_->ConditionOptionType() : action_->ActionOptionType();
  // These kinds store an object or value and are matched by it; the other kinds store just the tag
  // of the chosen entry.
  const bool byValue = condition_ ? (kind == kCondAccount || kind == kCondGroup || kind == kCondAccountFolder)
                                  : (kind == kActFolder || kind == kActSound || kind == kActFlag || kind == kActScript ||
                                     kind == kActExport || kind == kActPlugin);
  if (!byValue) {
    if (reset) {
      if (condition_) condition_->setOption(firstMenu_.first().tag);
      else action_->setActionOption(firstMenu_.first().tag);
    }
    first_->selectItemWithTag(condition_ ? condition_->option() : action_->actionOption());
    return;
  }
  const ArchiveValue stored = condition_ ? condition_->optionFirstValue() : action_->optionFirstValue();
  if (const int at = indexWithValue(firstMenu_, stored); at >= 0) {
    // A rule keeps a script that may not run or a plug-in that is off: shown greyed, kept.
    first_->selectItemAtIndex(at);
    markShown(first_, false, !firstMenu_[at].enabled);
    return;
  }
  // Gone or not offered: kept as it is, in red, until the user picks another.
  if (const std::optional<QString> missing = missingReference(stored)) {
    appendMissing(first_, *missing);
    markShown(first_, true);
    missing_ = true;
    return;
  }
  const RuleMenuItem* firstValued = nullptr;
  // A new action takes the first entry that may be chosen, never a greyed one.
  for (const RuleMenuItem& m : firstMenu_)
    if (!m.value.isNull() && m.enabled) {
      firstValued = &m;
      break;
    }
  if (!firstValued) {
    // Nothing that may be chosen: the notice shows, greyed.
    if (const KPopUpItem* shown = first_->selectedItem(); shown && !shown->enabled) markShown(first_, false, true);
    return;
  }
  // An unset value, or one of a kind this menu does not hold, is replaced by the default: a live
  // folder left in an action whose menu now lists sounds gives way to the first enabled sound.
  // This happens without reset too, so showing an item with no value writes one into the working
  // copy.
  if (stored.isNull() || !sameKind(stored, firstValued->value)) {
    if (condition_) condition_->setOptionFirstValue(firstValued->value);
    else action_->setOptionFirstValue(firstValued->value);
    first_->selectItemAtIndex(indexWithValue(firstMenu_, firstValued->value));
  } else if (const auto account = stored.objectAs<AccountMiniModel>()) {
    appendMissing(first_, account->mail());
  }
}

void RuleItemRow::fillSecond(bool reset) {
  secondMenu_ = flatten(condition_ ? condition_->OptionSecondMenuItems(menus_) : action_->ActionSecondOptionMenuItems(menus_));
  markShown(second_, false);
  if (secondMenu_.isEmpty()) {
    second_->setVisible(false);
    return;
  }
  setItems(second_, popUpItems(secondMenu_));
  second_->setVisible(true);
  const ArchiveValue stored = condition_ ? condition_->optionSecondValue() : action_->optionSecondValue();
  if (const int at = indexWithValue(secondMenu_, stored); at >= 0) {
    second_->selectItemAtIndex(at);
    return;
  }
  // After a new first choice a gone folder is not worth keeping, since it belonged to the earlier
  // choice; it is kept only when an existing item is shown.
  if (!reset)
    if (const std::optional<QString> missing = missingReference(stored)) {
      appendMissing(second_, *missing);
      markShown(second_, true);
      missing_ = true;
      return;
    }
  // A new account's folders: its Inbox, else its first folder.
  int pick = -1;
  // The second loop runs only if the first found no Inbox. For a heading, Archive, Inbox the pick
  // is index 2; without the Inbox it is 1, as the heading has no value.
  for (qsizetype i = 0; i < secondMenu_.size() && pick < 0; ++i)
    if (const auto f = secondMenu_[i].value.objectAs<FolderMiniModel>())
      if (const FolderPtr live = f->FolderModel(); live && live->standardFolderid() == 1) pick = int(i);
  for (qsizetype i = 0; i < secondMenu_.size() && pick < 0; ++i)
    if (!secondMenu_[i].value.isNull()) pick = int(i);
  // With no entry that has a value, nothing is written and the stored value stays.
  if (pick < 0) return;
  if (condition_) condition_->setOptionSecondValue(secondMenu_[pick].value);
  else action_->setOptionSecondValue(secondMenu_[pick].value);
  second_->selectItemAtIndex(pick);
}

void RuleItemRow::kindChosen() {
  const qint64 tag = kind_->selectedTag();
  if (condition_) condition_->setClause(tag);
  else action_->setActionType(tag);
  // A new kind brings other options and values, so the whole row is filled again, with defaults.
  populate(true);
}

void RuleItemRow::firstChosen() {
  const RuleMenuItem* item = chosen(first_, firstMenu_);
  if (!item) return;
  // A greyed entry cannot be taken; filling again puts the pop-up back on the stored value.
  if (!item->enabled) return fillFirst(false);
  // An entry without a value is handled as a command, so an option that is to be stored needs a
  // value in its menu item.
  if (item->value.isNull()) return commandChosen(item->tag);
  using namespace rulecodes;
  if (condition_) {
    // For accounts and account folders the choice lies in the value alone, so the option is left
    // untouched.
    if (condition_->ConditionOptionType() != kCondAccount && condition_->ConditionOptionType() != kCondAccountFolder)
      condition_->setOption(item->tag);
    condition_->setOptionFirstValue(item->value);
  } else {
    const int kind = action_->ActionOptionType();
    if (kind != kActFolder && kind != kActFlag) action_->setActionOption(item->tag);
    action_->setOptionFirstValue(item->value);
    if (kind == kActSound && commands_ && commands_->playSound)
      if (const auto sound = item->value.objectAs<CustomSoundModel>()) commands_->playSound(sound);
  }
  markShown(first_, false);
  // The second menu is built from the item, so the new first value has to be written before this
  // call.
  fillSecond(true);
}

void RuleItemRow::commandChosen(qint64 tag) {
  // A command is not a value: the pop-up goes back to what the action holds at once, and the
  // command's outcome (if any) fills it again.
  fillFirst(false);
  if (!action_ || !commands_) return;
  QPointer<RuleItemRow> self(this);
  // The outcome may arrive after the row is gone or bound to another action. The action is
  // therefore held strongly and the row weakly, and the row is refilled only if it still shows
  // that action.
  const ActionPtr action = action_;
  if (tag == rulecodes::kTagCustomSounds && commands_->customSounds) {
    commands_->customSounds([self, action] {
      if (self && self->action_ == action) self->fillFirst(false);
    });
  } else if (tag == rulecodes::kTagOtherFolder && commands_->chooseDirectory) {
    commands_->chooseDirectory(action->optionFirstValue().toString(), [self, action](const QString& directory) {
      if (directory.isEmpty()) return;
      // The directory goes to the action the command was started for, even if the row has moved on
      // to another one.
      action->setOptionFirstValue(directory);
      if (self && self->action_ == action) self->fillFirst(false);
    });
  } else if (tag == rulecodes::kTagScripts && commands_->scripts) {
    commands_->scripts([self, action] {
      if (self && self->action_ == action) self->fillFirst(false);
    });
  }
}

void RuleItemRow::secondChosen() {
  const RuleMenuItem* item = chosen(second_, secondMenu_);
  // Headings and the added missing entry end here, leaving the stored value as it was.
  if (!item || item->value.isNull()) return;
  if (condition_) condition_->setOptionSecondValue(item->value);
  else action_->setOptionSecondValue(item->value);
  markShown(second_, false);
}

// Tests isHidden rather than isVisible, because a control in a window not yet shown is not visible
// though it belongs to the row. Trimming removes the indent that popUpItems puts before titles.
QString RuleItemRow::shownText() const {
  QStringList parts;
  if (const KPopUpItem* k = kind_->selectedItem()) parts << k->title.trimmed();
  if (!first_->isHidden())
    if (const KPopUpItem* f = first_->selectedItem()) parts << f->title.trimmed();
  if (!second_->isHidden())
    if (const KPopUpItem* s = second_->selectedItem()) parts << s->title.trimmed();
  if (!value_->isHidden()) parts << value_->stringValue();
  return parts.join(QLatin1Char(' '));
}

}  // namespace skylark
