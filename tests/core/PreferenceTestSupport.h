// Fakes of the application context for the preference-store tests: every call the store makes on
// them lands, in order, in one call log ("save" marks each archive write).
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "CoreTestSupport.h"
#include "core/DefaultClientHelper.h"
#include "core/Info.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark::testing {

using CallLog = std::shared_ptr<QStringList>;

// Setters write to the log, while queries such as windowIsFullScreen leave no entry, so a test
// sees what the store changed and not what it asked.
class FakeShell : public AppShell {
 public:
  explicit FakeShell(CallLog log) : log_(std::move(log)) {}
  void TransformProcess(ProcessType type) override {
    // Any type other than UIElement is logged as transform:fg, so the log tells just these two
    // apart.
    log_->append(type == ProcessType::UIElement ? QStringLiteral("transform:ui") : QStringLiteral("transform:fg"));
  }
  void CreateStatusBar() override { log_->append(QStringLiteral("createStatus")); }
  void RemoveStatusBar() override { log_->append(QStringLiteral("removeStatus")); }
  bool windowIsFullScreen() const override { return fullScreen; }
  void SetBarViewNeedsDisplay() override { log_->append(QStringLiteral("barNeedsDisplay")); }
  void SplitResized() override { log_->append(QStringLiteral("splitResized")); }
  void DisplayComposerWindows() override { log_->append(QStringLiteral("composers")); }
  // Set by a test before the store asks. Changing it logs nothing.
  bool fullScreen = false;

 private:
  CallLog log_;
};

class FakeMenu : public MainMenu {
 public:
  explicit FakeMenu(CallLog log) : log_(std::move(log)) {}
  bool hasItemWithTag(qint64 tag) const override { return tags.contains(tag); }
  // The entry reads key:tag:shortcut, so tag 7 with command and kBackspace gives
  // key:7:cmd+backspace. Backspace is spelled out to keep the entry readable. The tag is not
  // checked against tags, so a call for an absent item is logged too.
  void SetKeyEquivalent(qint64 tag, const QString& key, bool command) override {
    log_->append(QStringLiteral("key:%1:%2%3")
                     .arg(tag)
                     .arg(command ? QStringLiteral("cmd+") : QString())
                     .arg(key == kBackspace ? QStringLiteral("backspace") : key));
  }
  // The items the menu claims to have. Remove a tag to test the path for a missing item.
  QList<qint64> tags{kTagMoveToTrash, kTagArchive, 7};

 private:
  CallLog log_;
};

class FakeThemes : public ThemeList {
 public:
  explicit FakeThemes(CallLog log) : log_(std::move(log)) {}
  // The request is logged even when it fails. With the default known list, code 6 becomes the
  // selection, while code 5 is logged and leaves the earlier selection in place.
  void SelectTheme(qint64 code) override {
    log_->append(QStringLiteral("selectTheme:%1").arg(code));
    if (known.contains(code)) selected = code;
  }
  bool hasSelectedTheme() const override { return selected >= 0; }
  qint64 selectedThemeCode() const override { return selected; }
  qint64 GetSelectedThemeValue() const override { return selected >= 0 ? selected : 0; }
  // The corner is 8 for every selected theme and 0 for none, so a test can tell a value read from
  // a theme from the fallback.
  qint64 GetSelectedThemeRoundCorner() const override { return selected >= 0 ? 8 : 0; }
  QString selectedThemeName() const override { return selected >= 0 ? QStringLiteral("Theme %1").arg(selected) : QString(); }
  QList<qint64> known{1, 3, 6, 9};
  // A negative value means no selection. The value and corner then read 0 and the name is a null
  // string.
  qint64 selected = -1;

 private:
  CallLog log_;
};

class FakeSpam : public SpamFilter {
 public:
  explicit FakeSpam(CallLog log) : log_(std::move(log)) {}
  bool enabled() const override { return enabled_; }
  // The flag changes before the entry is added, and enabled() returns the new value from then on.
  // The entry ends in 1 or 0, as in spam.enabled:1.
  void setEnabled(bool value) override {
    enabled_ = value;
    log_->append(QStringLiteral("spam.enabled:%1").arg(int(value)));
  }
  void ActivateSpamSieve() override { log_->append(QStringLiteral("spam.activate")); }
  void DeActivateSpamSieve() override { log_->append(QStringLiteral("spam.deactivate")); }

 private:
  CallLog log_;
  bool enabled_ = false;
};

class FakeAccount : public AccountEntry {
 public:
  FakeAccount(CallLog log, QString name) : log_(std::move(log)), name_(std::move(name)) {}
  void setEnabled(bool value) override { log_->append(QStringLiteral("%1.enabled:%2").arg(name_).arg(int(value))); }
  // Names match without regard to case, so "Work" equals "WORK". The cast gives null for an entry
  // of another class, which then counts as not equal.
  bool isEqualToAccount(const AccountEntry& other) const override {
    auto o = dynamic_cast<const FakeAccount*>(&other);
    return o && o->name_.compare(name_, Qt::CaseInsensitive) == 0;
  }
  void StartUpdate() override { log_->append(QStringLiteral("startUpdate:%1").arg(name_)); }

 private:
  CallLog log_;
  QString name_;
};

class FakeAccounts : public AccountRegistry {
 public:
  explicit FakeAccounts(CallLog log) : log_(std::move(log)) {}
  std::shared_ptr<AccountEntry> GetSpecialAllAccount() const override { return all; }
  std::shared_ptr<AccountEntry> selectedAccount() const override { return selected; }
  // Picks the first real account. With no real accounts the call is still logged and the selection
  // stays as it was, which may be null.
  void selectNotAllInbox() override {
    log_->append(QStringLiteral("selectNotAllInbox"));
    if (!real.isEmpty()) selected = real.first();
  }
  QList<std::shared_ptr<AccountEntry>> RealAccounts() const override { return real; }
  // Both start null, so a test that needs a special or selected account must assign it first.
  std::shared_ptr<AccountEntry> all, selected;
  QList<std::shared_ptr<AccountEntry>> real;

 private:
  CallLog log_;
};

class FakeIcons : public AvatarCache {
 public:
  explicit FakeIcons(CallLog log) : log_(std::move(log)) {}
  void CleanCaches() override { log_->append(QStringLiteral("cleanCaches")); }

 private:
  CallLog log_;
};

class FakeLogic : public Logic {
 public:
  // Members are built in the order they are declared, not the order listed here. The log must
  // therefore stay declared above the fakes, since each one copies its pointer while being built.
  explicit FakeLogic(QString general)
      : general_(std::move(general)),
        log(std::make_shared<QStringList>()),
        shell(std::make_shared<FakeShell>(log)),
        menu(std::make_shared<FakeMenu>(log)),
        spam(std::make_shared<FakeSpam>(log)),
        accounts(std::make_shared<FakeAccounts>(log)),
        icons(std::make_shared<FakeIcons>(log)) {}

  // Every save computes its path afresh, so this marks each write in the log.
  QString basexGeneric() const override {
    // Appending works in a const method because only the pointer is const here, not the list it
    // points to.
    log->append(QStringLiteral("save"));
    return general_;
  }
  qint64 OSXVERSION() const override { return osVersion; }
  // The number is added only when the notification carries a qint64, giving post:name:5. With any
  // other object, or none, the entry is post:name.
  void PostNotification(Notification n) override {
    QString line = QStringLiteral("post:") + n.name;
    if (auto v = n.objectAs<qint64>()) line += QStringLiteral(":%1").arg(*v);
    log->append(line);
  }
  void ChangedThemeLayout() override { log->append(QStringLiteral("layout")); }
  void HideShowAccountBar(bool visible) override { log->append(QStringLiteral("accountBar:%1").arg(int(visible))); }
  void HideShowFolderView() override { log->append(QStringLiteral("folderView")); }
  void HideShowBodyView() override { log->append(QStringLiteral("bodyView")); }
  void Dock() override { log->append(QStringLiteral("dock")); }
  std::shared_ptr<AppShell> app() const override { return shell; }
  // Gives null when withMenu is false, so a test can run the store without a main menu.
  std::shared_ptr<MainMenu> mainMenu() const override { return withMenu ? menu : nullptr; }
  // Each call makes a new controller with nothing selected; a selection made on an earlier one is
  // not carried over.
  std::shared_ptr<ThemeList> MakeThemeController() const override {
    lastThemes = std::make_shared<FakeThemes>(log);
    return lastThemes;
  }
  std::shared_ptr<SpamFilter> sharedSpam() const override { return spam; }
  std::shared_ptr<AccountRegistry> accountsControllerx() const override { return accounts; }
  std::shared_ptr<AvatarCache> sharedIconProxy() const override { return icons; }

  // Changes the folder handed to the store from the next request on. The fixture's own general
  // stays the same, so prefsPath() and onDisk() keep looking in the first folder.
  void setGeneral(const QString& path) { general_ = path; }

 private:
  QString general_;

 public:
  CallLog log;
  std::shared_ptr<FakeShell> shell;
  std::shared_ptr<FakeMenu> menu;
  std::shared_ptr<FakeSpam> spam;
  std::shared_ptr<FakeAccounts> accounts;
  std::shared_ptr<FakeIcons> icons;
  // The newest controller handed out, null until the first request. It is mutable because the
  // const factory method stores it.
  mutable std::shared_ptr<FakeThemes> lastThemes;
  qint64 osVersion = 3;
  bool withMenu = true;
};

// xdg-mime as a table: answers queries from `handler` and records every command.
struct FakeXdgMime {
  QString handler;
  bool installed = true;
  QStringList commands;
  // The returned function keeps a pointer to this object, so the object must outlive every helper
  // that holds the runner and must not be moved meanwhile.
  CommandRunner runner() {
    return [this](const QString& program, const QStringList& args) {
      // Recorded before the installed check, so attempts with the tool absent show up as well.
      commands.append((QStringList{program} + args).join(QLatin1Char(' ')));
      CommandResult r;
      // A result left at its defaults stands for a program that could not be run; handler is
      // untouched.
      if (!installed) return r;
      r.started = true;
      r.exitCode = 0;
      // value() gives an empty string past the end, so short argument lists are harmless. After
      // "default a.desktop" with the mailto type, a query outputs a.desktop and a newline. Setting
      // another type reports success but leaves handler alone.
      if (args.value(0) == QStringLiteral("query")) {
        r.output = handler.isEmpty() ? QByteArray() : (handler + QLatin1Char('\n')).toUtf8();
      } else if (args.value(0) == QStringLiteral("default") && args.value(2) == DefaultClientHelper::kMailtoType) {
        handler = args.value(1);
      }
      return r;
    };
  }
};

// A temporary General folder, a fake context, a fake xdg-mime and the model identifier put back.
class PreferenceTest : public CapturedLogTest {
 protected:
  void SetUp() override {
    CapturedLogTest::SetUp();
    // Info is shared by the whole process, so a model set by one test would reach the next unless
    // TearDown restores it.
    savedModel_ = Info::sharedInfo().system();
    general = dir.path() + QStringLiteral("/General");
    QDir().mkpath(general);
    logic = std::make_shared<FakeLogic>(general);
    defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.ini"));
  }
  void TearDown() override {
    // Writes still queued on the stores' queues (a pane's choice kept in the defaults among
    // them) end before the defaults and the folder go.
    settle();
    Info::sharedInfo().setSystem(savedModel_);
    CapturedLogTest::TearDown();
  }
  QString prefsPath() const { return general + QStringLiteral("/prefs"); }

  // As a later launch does, after the earlier stores' saves are written (the quit waits for them).
  std::shared_ptr<PreferenceModel> load() {
    // Comes before LoadPrefs so that the new store reads what the earlier ones saved.
    settle();
    auto prefs = PreferenceModel::LoadPrefs(logic);
    prefs->setDefaultClientHelper(std::make_shared<DefaultClientHelper>(xdg.runner(), defaults.get()));
    // Drops the entries made while loading, so calls() starts with what the test does next. The
    // list is emptied in place because the fakes share it; a new list would leave them writing to
    // the old one.
    logic->log->clear();
    loaded_.push_back(prefs);
    return prefs;
  }
  // Waits until every save the setters of the stores loaded so far asked for is written.
  void settle() const {
    // Covers only stores made through load(); one built another way is not waited for.
    for (const auto& prefs : loaded_) (void)prefs->flushSaves();  // the outcome is the test's to read
  }
  // The archive as it is on disk once the saves asked for are written, decoded.
  std::shared_ptr<PreferenceModel> onDisk() const {
    settle();
    QFile f(prefsPath());
    // Null here means that the archive could not be opened, for instance because nothing was saved
    // yet.
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return PreferenceModel::DecodeArchive(f.readAll()).prefs;
  }
  // Replaces the whole file. It does not wait for queued saves, so call settle() first if a store
  // may still be writing. A failed ASSERT leaves only this function, and the test body goes on.
  void writePrefs(const QByteArray& bytes) const {
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Returns a copy, so later calls do not change a list the test already took.
  QStringList calls() const { return *logic->log; }

  // Members are destroyed in reverse order: the held stores go first, then the defaults and xdg
  // that their helpers point to, and the folder last. Keep this order when adding members.
  QTemporaryDir dir;
  QString general;
  std::shared_ptr<FakeLogic> logic;
  FakeXdgMime xdg;
  std::unique_ptr<UserDefaults> defaults;
  // Held, so a store let go at once (load()->Save...) still has its save waited for.
  std::vector<std::shared_ptr<PreferenceModel>> loaded_;

 private:
  QString savedModel_;
};

}  // namespace skylark::testing
