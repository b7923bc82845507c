/*
 * Joins the rules window, its previews and the rules' key combinations to ports the program
 * supplies. One editing controller is made on first need and shared by each window made later,
 * while the window gets closures that read sounds, scripts and plug-ins when its menus ask. A
 * stored change is posted to the main queue, where the keys are bound again and an idle controller
 * reloads. Closures that may outlive the object test a weak copy of `alive_` before they touch it,
 * which holds only while destruction and those calls share the main thread.
 */
#include "app/services/AppRulesWindow.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <QKeyEvent>

#include "app/window/MainWindow.h"
#include "app/menus/ShortcutKeys.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/ShortcutValidator.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"
#include "ui/reader/BodyView.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/process/PlainTextOpener.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundsController.h"
#include "scripting/AppleScriptsController.h"
#include "app/services/AppPluginHooks.h"
#include "plugins/SLPluginManager.h"
#include "rules/editor/RulesWindow.h"
#include "platform/ui/KButton.h"
#include "platform/ui/Panel.h"
#include "rules/preview/ProcessRulesView.h"

namespace skylark {

namespace {

// Looks texts up in the "Rules" translation context, as a free function has no class context of
// its own.
QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

// A file or directory chooser that returns at once and answers when it ends (empty: cancelled).
void openChooser(const QString& title, QFileDialog::FileMode mode, const QString& filter,
                 std::function<void(const QString&)> answer, const QString& start = {}) {
  // The dialog has no parent and outlives this call, so it must be on the heap; the
  // delete-on-close attribute set below frees it.
  auto* dialog = new QFileDialog(nullptr, title, start, filter);
  dialog->setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog is also the connections' context object, so they end with it. Choosing and
  // cancelling each have their own signal, and `answer` must hold a function because it is called
  // untested.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& path) { answer(path); });
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] { answer(QString()); });
  dialog->open();
}

}  // namespace

// Gives nullopt when the combination is free, otherwise the sentence to show the user. Menu items
// and single keys get wording of their own here; other refusals use the validator's text.
std::optional<QString> AppRulesWindow::heldByMenusOrKeySets(int key, int modifiers, bool secondSetOn) {
  // The rules' keys may be single letters: only what holds the combination is asked.
  const ShortcutValidator validator({}, [secondSetOn](QChar c) { return ShortcutKeys::holdsCharacter(c, secondSetOn); });
  const std::optional<ShortcutValidator::Refusal> refusal = validator.check(key, modifiers, 0, false);
  if (!refusal) return std::nullopt;
  if (refusal->kind == ShortcutValidator::Refusal::Kind::MenuItem) return tr("It's the key of the menu item %1.").arg(refusal->holder);
  if (refusal->kind == ShortcutValidator::Refusal::Kind::SingleKey) return tr("It's a single-key shortcut of the message list.");
  return ShortcutValidator::informativeText(*refusal);
}

// A window that isn't a MainWindow, or null, is still returned as the first part, with an empty
// list. A view that doesn't exist yet is left out, so the list holds no nulls.
std::pair<QWidget*, QList<QWidget*>> AppRulesWindow::keyTargetsOf(KWindow* main) {
  QList<QWidget*> lists;
  if (auto* window = qobject_cast<MainWindow*>(main)) {
    if (window->mainView() && window->mainView()->mv()) lists << window->mainView()->mv();
    if (window->readingView()) lists << window->readingView();
  }
  return {main, lists};
}

// `keys_` is built from `ports_.run`, not from the parameter, which has been moved from by then.
// This relies on `ports_` being declared before `keys_` in the class.
AppRulesWindow::AppRulesWindow(Ports ports) : ports_(std::move(ports)), questions_(std::make_shared<RulesWindowQuestions>()), keys_(ports_.run) {
  // The stored rules' keys once the main window stands (the launch has finished by then).
  storedRulesChanged();
}

// The closures hold weak copies of `alive_`. Once this object releases it their lock() gives null,
// and they return without using `this`.
AppRulesWindow::~AppRulesWindow() { *alive_ = false; }

std::shared_ptr<RulesEditController> AppRulesWindow::controller() {
  // Made once and then kept, so a window opened again meets the same controller. `questions_` is
  // passed in before any window exists and is pointed at one in makeWindow().
  if (!controller_) {
    RulesEditController::Ports p;
    p.storage = ports_.storage;
    p.questions = questions_;
    p.heldElsewhere = ports_.heldElsewhere;
    controller_ = RulesEditController::create(std::move(p));
  }
  return controller_;
}

KWindow* AppRulesWindow::makeWindow(Error* error) {
  // Refuses before the controller is made, so a window never starts from a list that hasn't been
  // loaded.
  if (!ports_.storage || !ports_.storage->loaded()) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, tr("The rules are not loaded yet."));
    return nullptr;
  }
  RulesWindow::Ports p;
  p.controller = controller();
  p.recentRuns = ports_.recentRuns;
  // The list is held weakly, so a window left open doesn't keep it alive; once it is gone the
  // sound menu is empty.
  p.menus = RuleMenuSources::program([sounds = std::weak_ptr<CustomSoundsController>(ports_.sounds)] {
    const auto list = sounds.lock();
    return list ? list->GetData() : QList<CustomSoundPtr>{};
  });
  // From the listing the controller last published, never the disk: the menu is made on the main thread.
  p.menus.scripts = [scripts = std::weak_ptr<AppleScriptsController>(ports_.scripts)] {
    QList<std::shared_ptr<AppleScriptModel>> out;
    if (const auto list = scripts.lock())
      for (const ScriptEntry& e : list->entries()) out << std::make_shared<AppleScriptModel>(e.path, e.reason);
    return out;
  };
  // The manager's rows as last published (main thread, no host asked).
  p.menus.rulePlugins = [plugins = ports_.plugins] {
    // A plug-in is offered only if it is enabled and names the rule-action hook: an enabled one
    // without the hook is left out, as is a disabled one with it.
    QList<RulePluginChoice> out;
    const auto manager = plugins.lock();
    const SLPluginManager::Rows rows = manager ? manager->rows() : nullptr;
    if (rows)
      for (const PluginRow& row : *rows)
        if (row.enabled() && row.info.hooks.contains(PluginRuleActions::kHook)) out << RulePluginChoice{row.info.id, row.info.name};
    return out;
  };
  if (ports_.scripts) ports_.scripts->refresh();
  p.scripts = ports_.scripts;
  p.chooseScriptFile = [](std::function<void(const QString&)> answer) {
    openChooser(QObject::tr("Add Script"), QFileDialog::ExistingFile, QString(), std::move(answer));
  };
  // Edit: the desktop's plain-text application, found and started off the main thread.
  p.openScriptAsText = [](const QString& path, std::function<void(Error)> done) {
    // `done` is moved from one task into the next, which is why the outer lambda is mutable. The
    // opener's error travels with it and is reported on the main thread.
    ConcurrentQueue::global()->async([path, done = std::move(done)]() mutable {
      Error error = PlainTextOpener::open(path);
      MainQueue::shared()->async([done = std::move(done), error = std::move(error)] { done(error); });
    });
  };
  p.importRules = ports_.importRules;
  p.pauseKeys = [this, alive = std::weak_ptr<bool>(alive_)](bool paused) {
    if (alive.lock()) keys_.setPaused(paused);
  };
  p.sounds = ports_.sounds;
  p.soundPorts = ports_.soundPorts;
  p.chooseSoundFile = [](std::function<void(const QString&)> answer) {
    openChooser(QObject::tr("Add Sound"), QFileDialog::ExistingFile,
                QObject::tr("Sounds (*.aif *.aiff *.mp3 *.wav *.m4a)"), std::move(answer));
  };
  p.chooseDirectory = [](const QString& start, std::function<void(const QString&)> answer) {
    openChooser(QObject::tr("Choose Directory"), QFileDialog::Directory, {}, std::move(answer), start);
  };
  p.showPreview = [this, alive = std::weak_ptr<bool>(alive_)](const RulePtr& copy, KWindow* over) {
    if (alive.lock()) showPreview(copy, over);
  };
  auto* window = new RulesWindow(std::move(p));
  // The controller outlives each window, so its questions must be pointed at the new one at every
  // opening.
  questions_->setWindow(window);
  return window;
}

// Runs on `copy` as given and makes no copy of its own, unlike previewWindow(), so the caller must
// not pass the stored rule.
ProcessRulesView* AppRulesWindow::showPreview(const RulePtr& copy, KWindow* over) {
  if (!copy) return nullptr;
  // One preview at a time: a new one replaces the sheet (and stops its run).
  if (preview_) preview_->stopButton()->performClick();
  auto controller = ProcessRuleController::create(copy, ports_.preview ? ports_.preview() : ProcessRuleController::Ports{});
  // The sheet takes the width of the window below it: 1200 wide gives 1200 by 600, and without a
  // window it is 900 by 600.
  const double width = over && over->contentView() ? over->contentView()->width() : 900;
  auto* view = new ProcessRulesView(QRectF(0, 0, width, 600), copy, controller, {ports_.openMessage, ports_.showMessage});
  Panel* panel = ShowPanel(view, over);
  // Without a window to attach to, the panel stands alone and needs a title and an explicit
  // show().
  if (!over && panel) {
    panel->setWindowTitle(copy->name().value_or(QString()));
    panel->show();
  }
  // Panel and window may each be destroyed before this is called, hence the QPointers. If the
  // window is null or gone, the panel is simply closed.
  view->closeSheet = [panel = QPointer<Panel>(panel), over = QPointer<KWindow>(over)] {
    if (!panel) return;
    if (over) HideSheetPanel(panel);
    else panel->close();
  };
  view->setFocus();
  preview_ = view;
  // The test starts last, once the view is built on the controller and `preview_` points to it.
  controller->StartTestRule();
  return view;
}

ProcessRulesView* AppRulesWindow::previewView() const { return preview_; }

KWindow* AppRulesWindow::previewWindow(const RulePtr& rule, Error* error) {
  if (!rule) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, tr("There is no rule to preview."));
    return nullptr;
  }
  const RulePtr copy = RulesModel::RuleFromRule(*rule);
  // Clears the test status on the copy only; the stored rule keeps its own.
  copy->setTestStatus(0);
  auto controller = ProcessRuleController::create(copy, ports_.preview ? ports_.preview() : ProcessRuleController::Ports{});
  auto* window = new KWindow(QRectF(160, 160, 900, 600));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(copy->name().value_or(QString()));
  auto* view = new ProcessRulesView(window->contentView()->bounds(), copy, controller, {ports_.openMessage, ports_.showMessage});
  view->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  window->contentView()->addSubview(view);
  // The view fills the window, so closing the "sheet" closes the window, which then deletes
  // itself.
  view->closeSheet = [window = QPointer<KWindow>(window)] {
    if (window) window->close();
  };
  // The next showPreview() finds this view here and presses its stop button first.
  preview_ = view;
  controller->StartTestRule();
  return window;
}

void AppRulesWindow::storedRulesChanged() {
  std::weak_ptr<bool> alive = alive_;
  // Several changes in a row queue several rebuilds. Each reads the list as it is when it runs, so
  // the last one leaves the current keys.
  MainQueue::shared()->async([this, alive] {
    if (alive.lock()) rebuildKeys();
  });
}

void AppRulesWindow::rebuildKeys() {
  // Targets are asked for again at each rebuild, and before the keys are bound, since the main
  // window and its views may have appeared since the last one.
  if (ports_.keyTargets) {
    const auto [window, lists] = ports_.keyTargets();
    keys_.setTargets(window, lists);
  }
  // Without storage the rebuild gets an empty list. The reload below tests `controller_` itself,
  // because calling controller() would create one just for a stored change.
  keys_.rebuild(ports_.storage ? ports_.storage->GetData() : QList<RulePtr>{});
  // An open window shows the stored list as it is now.
  if (controller_ && !controller_->busy()) controller_->reload();
}

}  // namespace skylark
