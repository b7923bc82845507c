/*
 * Builds the rules window and ties its widgets to the controller: the list on the left, the
 * editing pane beside it and the recent automatic runs below the pane. Widgets write into the
 * controller's working copy, directly or through its methods, and the controller's changed
 * callback leads back to refresh(), which copies the rule into the widgets. The condition and
 * action rows are laid out by layoutRows(), which reuses row widgets. Questions and messages
 * appear as sheets that answer through callbacks, and closing the window waits for such an answer
 * when edits are pending.
 */
#include "rules/editor/RulesWindow.h"

#include "platform/foundation/MainQueue.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/ui/KTextField.h"
#include "rules/editor/RuleRows.h"

namespace skylark {

namespace {

const QRectF kWindowRect(120, 120, 900, 600);
// The pane ends at H - 126 and the runs start at H - 116, which leaves 10 between them and 20
// below the runs.
constexpr double kRunsHeight = 96;

// The button has no parent yet; the caller has to add it to a view.
KButton* barButton(const QRectF& frame, const QString& title) {
  auto* b = new KButton(frame);
  b->setTitle(title);
  b->setAutoresizingMask(kViewMinYMargin);
  return b;
}

}  // namespace

RulesWindow::RulesWindow(Ports ports, QWidget* parent) : KWindow(kWindowRect, parent), ports_(std::move(ports)) {
  // An accepted close deletes the window. Callbacks held by the controller, the panels or the
  // ports may come later than that, so they keep a QPointer and test it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("rulesWindow"));
  setWindowTitle(QStringLiteral("Rules"));
  QPointer<RulesWindow> self(this);
  // Filled before build() and the first refresh, because layoutRows() hands this one shared object
  // to each row it creates.
  commands_ = std::make_shared<RuleRowCommands>();
  commands_->playSound = [self](const CustomSoundPtr& sound) {
    if (self && self->ports_.sounds) self->ports_.sounds->PlaySound(sound, self->ports_.soundPorts);
  };
  commands_->customSounds = [self](std::function<void()> done) {
    if (self) self->showSoundsPanel(std::move(done));
  };
  commands_->chooseDirectory = ports_.chooseDirectory;
  // Without the program's scripts listing the entry says so rather than doing nothing.
  commands_->scripts = [self](std::function<void()> done) {
    if (!self) return;
    if (!self->ports_.scripts) {
      self->tell(tr("Scripts cannot be added"), tr("This build has no script host, so a rule cannot run a script."), std::move(done));
      return;
    }
    // One sheet at a time; the pointer doubles as the "already open" mark and is reset when the
    // sheet ends.
    if (self->scriptsPanel_) return;
    self->scriptsPanel_ = new ScriptsPanel(self->ports_.scripts, self->ports_.chooseScriptFile, self->ports_.openScriptAsText, self);
    // The row lists the scripts again once the sheet has ended: one added there is offered at once.
    self->scriptsPanel_->showOver(self, [self, done = std::move(done)] {
      if (self) self->scriptsPanel_ = nullptr;
      if (done) done();
    });
  };
  // The widgets must exist before the callback is set and reload() runs, since reload() notifies
  // and refresh() touches nearly all of them.
  build();
  ports_.controller->setChanged([self] {
    if (self) self->refresh();
  });
  ports_.controller->reload();
  refresh();
  // A changed sound table refreshes the window, which binds the rows to their items again.
  soundsChanged_ = NotificationCenter::defaultCenter().addObserver(kCustomSoundsTableChanged, MainQueue::shared(), [self](const Notification&) {
    if (self) self->refresh();
  });
}

RulesWindow::~RulesWindow() {
  // The controller is shared and may outlive the window, so it must not keep this window's
  // callback.
  if (ports_.controller) ports_.controller->setChanged({});
}

// Runs once, from the constructor. Later changes go through refresh() and layoutRows(), which
// update what is created here.
void RulesWindow::build() {
  KView* content = contentView();
  const double W = content->width(), H = content->height();
  list_ = new RulesListView(QRectF(20, 20, 180, H - 73), ports_.controller);
  list_->setAutoresizingMask(kViewHeightSizable);
  content->addSubview(list_);
  add_ = barButton(QRectF(20, H - 55, 30, 30), QStringLiteral("+"));
  remove_ = barButton(QRectF(49, H - 55, 30, 30), QStringLiteral("−"));
  actions_ = barButton(QRectF(170, H - 55, 30, 30), QStringLiteral("⚙"));
  for (KButton* b : {add_, remove_, actions_}) content->addSubview(b);
  add_->setActionBlock([this](KButton*) {
    // The save question comes before the name sheet, because the new rule is selected once stored
    // and replaces the working copy.
    ports_.controller->guardEdits([self = QPointer<RulesWindow>(this)](bool goOn) {
      if (self && goOn) self->showAddSheet();
    });
  });
  // The returned bool is not needed: refresh() disables the button when there are fewer than two
  // rules, and the controller reports a refused write itself.
  remove_->setActionBlock([this](KButton*) { (void)ports_.controller->remove(); });
  actions_->setActionBlock([this](KButton*) { showActionsMenu(); });

  // With a content width of 900, pw is 660: the pane runs from 220 to 880 and keeps the same
  // margin of 20 that the list has on the left.
  const double pw = W - 240, ph = H - 40 - kRunsHeight - 10;
  pane_ = new KView(QRectF(220, 20, pw, ph));
  pane_->setObjectName(QStringLiteral("rulePane"));
  pane_->setAutoresizingMask(kViewHeightSizable | kViewWidthSizable);
  content->addSubview(pane_);
  enable_ = new KCheckBox(QRectF(20, 2, 90, 20));
  enable_->setTitle(tr("Enable"));
  enable_->setActionBlock([this](KButton* b) {
    // The switch shows the flag the controller kept: a refused enable turns it back off.
    const bool now = ports_.controller->enable(b->state() == kOnState);
    enable_->setState(now ? kOnState : kOffState);
  });
  name_ = new KTextField(QRectF(120, 0, 270, 23), KTextField::kEditable);
  name_->setPlaceholderString(tr("Description"));
  name_->setTag(1);
  name_->setEditHandler([this](KTextField* field) {
    // Typing goes straight into the working copy without a notification, so no refresh runs
    // between keystrokes.
    if (const RulePtr rule = ports_.controller->tempRule()) rule->setName(field->stringValue());
  });
  auto* ifLabel = new KLabel(QRectF(20, 42, 30, 20));
  ifLabel->setStringValue(tr("If:"));
  ifLabel->setFont(KFont::system(15));
  anyAll_ = new KPopUpButton(QRectF(48, 40, 60, 23));
  anyAll_->setMenuName(QStringLiteral("orand"));
  // The tags are the numbers the rule holds: the action passes the tag to ChangeAnyall(), and
  // refresh() selects the item by conditionBool(). A changed tag would change what gets stored.
  // The direction menu below works the same way.
  anyAll_->setItems({KPopUpItem{QStringLiteral("any"), 0, {}, true, {}}, KPopUpItem{QStringLiteral("all"), 1, {}, true, {}}});
  anyAll_->setAction([this](KPopUpButton* p) {
    if (const RulePtr rule = ports_.controller->tempRule()) rule->ChangeAnyall(p->selectedTag());
    // The rule was changed directly and not through the controller, so the window refreshes
    // itself.
    refresh();
  });
  direction_ = new KPopUpButton(QRectF(112, 40, 110, 23));
  direction_->setMenuName(QStringLiteral("inoutmenu"));
  direction_->setItems({KPopUpItem{tr("Incoming"), 0, {}, true, {}}, KPopUpItem{tr("Outgoing"), 1, {}, true, {}}});
  direction_->setAction([this](KPopUpButton* p) {
    if (const RulePtr rule = ports_.controller->tempRule()) rule->ChangeInbound(p->selectedTag());
    refresh();
  });
  // The rows scroll as one document: a rule may hold more than the pane shows.
  rowsScroll_ = new KScrollView(QRectF(20, 74, pw - 30, ph - 74 - 50));
  rowsScroll_->setAutoresizingMask(kViewHeightSizable | kViewWidthSizable);
  rowsScroll_->setAutohidesScrollers(true);
  rowsScroll_->contentView()->setBackgroundColor(palette().color(QPalette::Window));
  auto* document = new KDocumentView(QSizeF(pw - 40, ph - 74 - 50));
  rowsScroll_->setDocumentView(document);
  rowsView_ = document;
  thenLabel_ = new KLabel(QRectF(0, 0, 300, 20));
  thenLabel_->setStringValue(tr("Then:"));
  thenLabel_->setFont(KFont::system(15));
  rowsView_->addSubview(thenLabel_);
  reset_ = barButton(QRectF(20, ph - 40, 80, 30), tr("Reset"));
  // rollBack() notifies, and the refresh that follows puts the saved values back into the fields.
  reset_->setActionBlock([this](KButton*) { ports_.controller->rollBack(); });
  menuVisible_ = new KCheckBox(QRectF(110, ph - 35, 70, 20));
  menuVisible_->setTitle(tr("Action"));
  menuVisible_->setAutoresizingMask(kViewMinYMargin);
  menuVisible_->setActionBlock([this](KButton* b) {
    if (const RulePtr rule = ports_.controller->tempRule()) rule->setMenuvisible(b->state() == kOnState);
    // recorder_ is created further down; this is fine because the block runs on a click, after
    // build() has finished.
    recorder_->setVisible(b->state() == kOnState);
  });
  recorder_ = new KShortcutRecorder(QRectF(185, ph - 38, 170, 25));
  recorder_->setAutoresizingMask(kViewMinYMargin);
  recorder_->setCheck([this](int key, int modifiers) { return ports_.controller->keyTaken(key, modifiers); });
  recorder_->setRecorded([this](int key, int modifiers) {
    // Key 0 means the shortcut was cleared and is passed on as an empty map. The two names must
    // match the ones keyTaken() looks for, or a stored combination would no longer be recognised
    // as taken.
    ports_.controller->recordKey(key ? QVariantMap{{QStringLiteral("keyCode"), key}, {QStringLiteral("modifierFlags"), modifiers}}
                                     : QVariantMap{});
  });
  recorder_->setRefused([this](const QString& reason) { tell(tr("This shortcut cannot be used"), reason, {}); });
  recorder_->setRecordingChanged([this](bool recording) {
    if (ports_.pauseKeys) ports_.pauseKeys(recording);
  });
  save_ = barButton(QRectF(pw - 99, ph - 40, 80, 30), tr("Save"));
  save_->setAutoresizingMask(kViewMinYMargin | kViewMinXMargin);
  save_->setActionBlock([this](KButton*) { ports_.controller->save(); });
  preview_ = barButton(QRectF(pw - 189, ph - 40, 80, 30), tr("Preview"));
  preview_->setObjectName(QStringLiteral("rulePreview"));
  preview_->setAutoresizingMask(kViewMinYMargin | kViewMinXMargin);
  preview_->setEnabled(bool(ports_.showPreview));
  preview_->setActionBlock([this](KButton*) {
    if (!ports_.showPreview) return;
    // `show` is called during this call, and just for a valid copy; for an invalid one the
    // controller tells the reason and no preview opens.
    ports_.controller->ShowTestRule([self = QPointer<RulesWindow>(this)](const RulePtr& copy) {
      if (self) self->ports_.showPreview(copy, self);
    });
  });
  for (KView* v : std::initializer_list<KView*>{enable_, name_, ifLabel, anyAll_, direction_, rowsScroll_, reset_, menuVisible_, recorder_, preview_, save_})
    pane_->addSubview(v);
  // Laid over the pane while no rule is being edited.
  cover_ = new KView(pane_->bounds());
  cover_->setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) {
    canvas.setFillColor(QColor(236, 236, 236));
    canvas.fillRect(view.bounds());
  });
  // Added after the pane's other children so that it lies above them; refresh() then raises or
  // lowers it.
  pane_->addSubview(cover_);

  runsView_ = new KView(QRectF(220, H - 20 - kRunsHeight, pw, kRunsHeight));
  runsView_->setObjectName(QStringLiteral("recentRuns"));
  runsView_->setAutoresizingMask(kViewMinYMargin | kViewWidthSizable);
  content->addSubview(runsView_);
}

// Copies the controller's state into the widgets, never the other way round. It runs after each
// notification, so it has to give the same picture when called repeatedly.
void RulesWindow::refresh() {
  const auto& c = ports_.controller;
  const RulePtr rule = c->tempRule();
  list_->setNeedsDisplay();
  remove_->setEnabled(c->rules().size() > 1);
  // The working copy alone is not enough: for an empty list the controller still keeps a
  // placeholder, and the missing saved rule is what brings up the cover.
  const bool editing = c->realRule() && rule;
  cover_->setVisible(!editing);
  if (editing) cover_->lower();
  else cover_->raise();
  if (!editing) return refreshRecentRuns();
  // A field that already shows the name is left alone, so a refresh does not disturb the text
  // being typed; the edit handler keeps the two equal.
  if (name_->stringValue() != rule->name().value_or(QString())) name_->setStringValue(rule->name().value_or(QString()));
  enable_->setState(rule->enabledx() ? kOnState : kOffState);
  menuVisible_->setState(rule->menuvisible() ? kOnState : kOffState);
  recorder_->setVisible(rule->menuvisible());
  const QVariantMap key = rule->shorcutRecord();
  // For a rule without a shortcut the map is empty and both lookups give 0, the same "no key"
  // value the recorder callback turns into an empty map.
  recorder_->setValue(key.value(QStringLiteral("keyCode")).toInt(), key.value(QStringLiteral("modifierFlags")).toInt());
  anyAll_->selectItemWithTag(rule->conditionBool());
  direction_->selectItemWithTag(rule->inboundOutbound());
  layoutRows();
  refreshRecentRuns();
}

// Fits the row widgets to the working copy's conditions and actions and stacks them from the top.
// Both lists are empty without a rule, which leaves no rows.
void RulesWindow::layoutRows() {
  const RulePtr rule = ports_.controller->tempRule();
  const QList<ConditionPtr> conditions = rule ? rule->conditionControllerx()->GetData() : QList<ConditionPtr>{};
  const QList<ActionPtr> actions = rule ? rule->actionControllerx()->GetData() : QList<ActionPtr>{};
  const double w = rowsView_->width();
  QPointer<RulesWindow> self(this);
  auto changed = [self] {
    // A row was added or removed: the rows follow the working copy, after the button that asked
    // has returned.
    QMetaObject::invokeMethod(self, [self] {
      if (self) self->layoutRows();
    }, Qt::QueuedConnection);
  };
  // The rows are kept and shown another item: making them afresh is most of a selection's cost.
  auto fit = [&](QList<RuleItemRow*>& rows, qsizetype count) {
    // Surplus widgets are taken from the end whichever item was removed, as the rest are bound
    // anew. If the second of three conditions goes, the third widget is dropped and the second
    // shows what was the third condition.
    while (rows.size() > count) {
      RuleItemRow* row = rows.takeLast();
      // deleteLater() waits for the event loop, so the row is hidden now and does not show in the
      // meantime.
      row->hide();
      row->deleteLater();
    }
  };
  fit(conditionRows_, conditions.size());
  fit(actionRows_, actions.size());
  double y = 0;
  for (qsizetype i = 0; i < conditions.size(); ++i, y += RuleItemRow::kRowHeight) {
    // Widgets are appended in item order, so index i is either an existing row or the next one to
    // make. With 1 row and 3 conditions, row 0 is bound again and rows 1 and 2 are created.
    if (i < conditionRows_.size()) {
      conditionRows_[i]->bind(conditions[i], i == 0);
      conditionRows_[i]->setFrameOrigin(QPointF(0, y));
      continue;
    }
    auto* row = new RuleItemRow(QRectF(0, y, w, RuleItemRow::kRowHeight), conditions[i], i == 0, ports_.menus, changed);
    row->setCommands(commands_);
    row->setAutoresizingMask(kViewWidthSizable);
    rowsView_->addSubview(row);
    // A Qt child added to a parent that is already visible stays hidden until it is shown.
    row->show();
    conditionRows_ << row;
  }
  // The label sits in a band of 32 between the two groups: after conditions ending at y, it is
  // placed at y + 5 and the first action at y + 32.
  thenLabel_->setFrameOrigin(QPointF(0, y + 5));
  y += 32;
  for (qsizetype i = 0; i < actions.size(); ++i, y += RuleItemRow::kRowHeight) {
    if (i < actionRows_.size()) {
      actionRows_[i]->bind(actions[i], i == 0);
      actionRows_[i]->setFrameOrigin(QPointF(0, y));
      continue;
    }
    auto* row = new RuleItemRow(QRectF(0, y, w, RuleItemRow::kRowHeight), actions[i], i == 0, ports_.menus, changed);
    row->setCommands(commands_);
    row->setAutoresizingMask(kViewWidthSizable);
    rowsView_->addSubview(row);
    row->show();
    actionRows_ << row;
  }
  // Never shorter than the scroll view, so a rule with few rows still fills it.
  rowsView_->setDocumentSize(QSizeF(w, std::max(y, rowsScroll_->frame().height())));
}

void RulesWindow::refreshRecentRuns() {
  // Labels and buttons are rebuilt each time. Deletion is deferred because this may run from an
  // Undo button's own click, while that button is still in use.
  for (KView* v : runRows_) v->deleteLater();
  runRows_.clear();
  const QList<RecentRuleRun> runs = ports_.recentRuns ? ports_.recentRuns->recentRuns() : QList<RecentRuleRun>{};
  const RulePtr rule = ports_.controller->realRule();
  // The badge belongs to the selected saved rule, while the runs listed below are not filtered by
  // rule.
  const QString badge = rule && ports_.recentRuns ? ports_.recentRuns->badge(rule->idx()) : QString();
  double y = 0;
  auto line = [&](const QString& text, const QColor& colour) {
    // The width leaves 90 free on the right, where the Undo button starts 80 from the edge.
    auto* label = new KLabel(QRectF(0, y, runsView_->width() - 90, 18));
    label->setStringValue(text);
    label->setFont(KFont::system(11));
    label->setTextColor(colour);
    runsView_->addSubview(label);
    label->show();
    runRows_ << label;
    y += 20;
    return label;
  };
  // A table that could not be read is said where the runs are, as no rule is there to show it.
  if (const Error unread = ports_.controller->readError())
    line(tr("The rules could not be read: %1. They are read again at the next start.").arg(unread.description), QColor(200, 30, 30));
  line(tr("Recent automatic runs"), QColor(Qt::black));
  if (!badge.isEmpty()) line(badge, QColor(200, 30, 30));
  if (runs.isEmpty()) line(tr("No automatic runs yet."), QColor(130, 130, 130));
  // At most the first three runs, in the order the source gives them; a shorter list is shown
  // whole.
  for (const RecentRuleRun& run : runs.mid(0, 3)) {
    line(QStringLiteral("%1 · %2 · %3").arg(run.when.toString(QStringLiteral("HH:mm")), run.ruleName, run.summary), QColor(60, 60, 60));
    if (!run.undoable) continue;
    // line() has already moved y on by 20, so y - 21 goes back to the run's own line: a label at
    // 20 leaves y at 40 and the button goes to 19.
    auto* undo = new KButton(QRectF(runsView_->width() - 80, y - 21, 70, 20));
    undo->setTitle(tr("Undo"));
    // The id is copied because `run` refers into a local list that is gone by the time the button
    // is clicked.
    const QString id = run.id;
    undo->setActionBlock([this, id](KButton*) {
      ports_.recentRuns->undo(id, [self = QPointer<RulesWindow>(this)](const Error& error) {
        if (!self) return;
        if (!error.ok()) self->tell(tr("The run could not be undone"), error.description, {});
        // Drawn again after success and failure alike, so the lines match what the source now
        // reports.
        self->refreshRecentRuns();
      });
    });
    runsView_->addSubview(undo);
    undo->show();
    runRows_ << undo;
  }
}

QStringList RulesWindow::recentRunTexts() const {
  QStringList out;
  for (KView* v : runRows_)
    if (auto* label = dynamic_cast<KLabel*>(v)) out << label->stringValue();
  return out;
}

// ---- the questions, as sheets on this window

void RulesWindow::askSave(const QString& ruleName, std::function<void(SaveAnswer)> answer) {
  auto* alert = new KAlert(this);
  alert->setAlertStyle(KAlert::Style::warning);
  alert->setMessageText(tr("Save changes to the rule %1").arg(ruleName));
  alert->setInformativeText(tr("If you don't save the changes, they will be lost"));
  alert->addButtonWithTitle(tr("Yes"));
  alert->addButtonWithTitle(tr("Cancel"));
  alert->addButtonWithTitle(tr("No"));
  alert->beginSheet(this, [alert, answer](int code) {
    // The sheet is still running this callback, so it is deleted later. The answer may open
    // another sheet at once, for instance when Yes leads to a failed validation.
    alert->deleteLater();
    // Codes follow the order in which the buttons were added: the first is Yes, the next Cancel,
    // the one after it No. Anything else also counts as Cancel, the answer that keeps the edits
    // and stops the action.
    answer(code == KAlert::kFirstButtonReturn ? SaveAnswer::Yes : code == KAlert::kFirstButtonReturn + 2 ? SaveAnswer::No : SaveAnswer::Cancel);
  });
}

void RulesWindow::tell(const QString& message, const QString& informative, std::function<void()> done) {
  auto* alert = new KAlert(this);
  alert->setAlertStyle(KAlert::Style::warning);
  alert->setMessageText(message);
  alert->setInformativeText(informative);
  alert->addButtonWithTitle(tr("Ok"));
  alert->beginSheet(this, [alert, done](int) {
    alert->deleteLater();
    // `done` is optional; messages that nothing waits for pass an empty one.
    if (done) done();
  });
}

void RulesWindow::askRemove(const QString& ruleName, std::function<void(bool)> answer) {
  auto* alert = new KAlert(this);
  alert->setMessageText(tr("Delete Rule"));
  alert->setInformativeText(tr("Are you sure to remove the %1 rule?").arg(ruleName));
  alert->addButtonWithTitle(tr("Yes"));
  alert->addButtonWithTitle(tr("No"));
  alert->beginSheet(this, [alert, answer](int code) {
    alert->deleteLater();
    // Just the Yes button removes the rule; any other way of ending the sheet counts as No.
    answer(code == KAlert::kFirstButtonReturn);
  });
}

void RulesWindow::addRuleNamed(const QString& name, std::function<void(bool)> done) {
  ports_.controller->addRule(name, std::move(done));
}

void RulesWindow::showAddSheet() {
  auto* alert = new KAlert(this);
  alert->setAlertStyle(KAlert::Style::informational);
  alert->setMessageText(tr("Create a new Rule"));
  alert->setInformativeText(tr("Name:"));
  auto* field = new KTextField(QRectF(0, 0, 230, 23), KTextField::kEditable);
  field->setPlaceholderString(tr("Name"));
  alert->setAccessoryView(field);
  alert->addButtonWithTitle(tr("Done"));
  alert->addButtonWithTitle(tr("Cancel"));
  QPointer<RulesWindow> self(this);
  // The field is handed to the sheet as its accessory view, so it is watched rather than assumed
  // to exist when the answer comes.
  QPointer<KTextField> typed(field);
  alert->beginSheet(this, [self, alert, typed](int code) {
    const QString name = typed ? typed->stringValue().trimmed() : QString();
    alert->deleteLater();
    if (!self || code != KAlert::kFirstButtonReturn) return;
    // No name: the sheet comes back, as it would have stayed.
    if (name.isEmpty()) return self->showAddSheet();
    self->addRuleNamed(name);
  });
}

void RulesWindow::showSoundsPanel(std::function<void()> done) {
  if (!ports_.sounds) {
    tell(tr("Custom sounds cannot be added"), tr("This window was opened without a Sounds folder."), std::move(done));
    return;
  }
  // A second request while the panel is open is ignored; the ended callback resets the pointer,
  // which allows the next one.
  if (soundsPanel_) return;
  soundsPanel_ = new CustomSoundsPanel(ports_.sounds, ports_.chooseSoundFile, this);
  // Ended means gone for the window, though the sheet itself is deleted later.
  soundsPanel_->showOver(this, [self = QPointer<RulesWindow>(this), done = std::move(done)] {
    if (self) self->soundsPanel_ = nullptr;
    if (done) done();
  });
}

void RulesWindow::showActionsMenu() {
  auto* menu = new KMenu(QStringLiteral("importFromRules_Menu"), this);
  KMenuItem* duplicate = menu->addItem(tr("Duplicate"), QByteArray());
  // The controller asks about pending edits itself, so no guardEdits() is needed here, unlike for
  // the + button.
  duplicate->setBlock([this](KMenuItem*) { ports_.controller->duplicate(); });
  KMenuItem* import = menu->addItem(tr("Import Rules"), QByteArray());
  if (ports_.importRules) {
    import->setBlock([this](KMenuItem*) { ports_.importRules(); });
  } else {
    import->setEnabled(false);
    import->setToolTip(tr("Needs the importer of older editions' rules, which this build does not have yet."));
  }
  menu->setAutoenablesItems(false);
  // The menu is built anew for each click, so it deletes itself once closed.
  menu->setMenuDidClose([](KMenu* m) { m->deleteLater(); });
  menu->popUpBelow(actions_);
}

// Reached up to twice for one close. The first pass asks the controller; if the answer comes later
// and allows it, the callback sets closeAllowed_ and calls close(), and the second pass goes
// straight through.
void RulesWindow::closeEvent(QCloseEvent* event) {
  if (closeAllowed_) return KWindow::closeEvent(event);
  // The question is already on screen; another attempt to close must not put up a second one.
  if (asking_) return event->ignore();
  // Nothing to ask answers at once, inside this event (a close from inside its own close event
  // would be ignored); a question answers later, and the window closes itself then.
  auto answer = std::make_shared<std::optional<bool>>();
  // Shared, not local, because the callback may run long after this method has returned.
  auto later = std::make_shared<bool>(false);
  asking_ = true;
  ports_.controller->shouldClose([self = QPointer<RulesWindow>(this), answer, later](bool close) {
    if (!self) return;
    // Reset on any answer, so that after Cancel or a refused save the next attempt to close asks
    // again.
    self->asking_ = false;
    // Still false means the controller answered inside shouldClose(): the answer is left for the
    // code below, which finishes this same event.
    if (!*later) {
      *answer = close;
      return;
    }
    if (!close) return;
    self->closeAllowed_ = true;
    self->close();
  });
  *later = true;
  // No answer yet and an immediate refusal, as during a write, are treated alike: the event is
  // ignored and the window stays.
  if (answer->value_or(false)) {
    closeAllowed_ = true;
    return KWindow::closeEvent(event);
  }
  event->ignore();
}

void RulesWindow::keyPressEvent(QKeyEvent* event) {
  // Both keys go through close() and so through the save question. The modifiers must be exactly
  // Ctrl: Ctrl+Shift+W is passed on to the base class.
  if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
    close();
    return event->accept();
  }
  KWindow::keyPressEvent(event);
}

}  // namespace skylark
