// The command entries of the action rows and the custom sounds behind them: a chosen sound plays,
// "Add/Remove Custom Sounds..." opens the Sounds sheet whose Add copies a file in and whose Remove
// asks, then deletes it (the row's menu follows the list at once, with the sheet still open), "Others…" stores the chosen directory,
// and the script entry says that this build runs no scripts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "RulesEditorSupport.h"
#include "accounts/NotificationSounds.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KPopUpButton.h"
#include "rules/editor/CustomSoundsPanel.h"
#include "rules/editor/ScriptsPanel.h"
#include "scripting/AppleScriptsController.h"
#include "scripting/ScriptFolder.h"
#include "rules/editor/RuleRows.h"
#include "rules/editor/RulesWindow.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/CustomSoundsController.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

using namespace ruleseditortest;

// A file that begins as a WAV file does.
void writeFile(const QString& path, qint64 size = 64) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)), 16);
  ASSERT_TRUE(f.resize(size));
}

class RecordingPlayer : public NotificationSoundPlayer {
 public:
  QStringList played;
  bool play(const QString& path, double) override {
    played << path;
    return true;
  }
};

// A rules window over one rule whose only action is `type`, with the Sounds folder, the player
// and the directory chooser of the test.
struct CommandWindow {
  QTemporaryDir soundsDir, tones;
  Editor e{{QStringLiteral("Commands")}};
  std::shared_ptr<RulesWindowQuestions> questions = std::make_shared<RulesWindowQuestions>();
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  std::shared_ptr<CustomSoundsController> sounds;
  QString chosenDirectory;
  QStringList told;
  QTemporaryDir scriptsDir;
  std::shared_ptr<AppleScriptsController> scripts;
  QStringList openedAsText;
  Error openFailure;  // what the plain-text application's start answers
  KAlert::AutoAnswer before;
  RulesWindow* window = nullptr;

  using ScriptSource = std::function<QList<std::shared_ptr<AppleScriptModel>>()>;
  explicit CommandWindow(qint64 type, const ArchiveValue& first = {}, bool withScripts = false, ScriptSource scriptSource = {}) {
    before = KAlert::setAutoAnswer([this](const KAlert& alert) -> std::optional<int> {
      told << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
      return 0;
    });
    writeFile(tones.filePath(QStringLiteral("Glass.wav")));
    RulesEditController::Ports p;
    p.storage = e.storage;
    p.questions = questions;
    e.controller = RulesEditController::create(std::move(p));
    RulesWindow::Ports w;
    w.controller = e.controller;
    const QString folder = soundsDir.path();
    sounds = CustomSoundsController::create(folder);
    w.menus.customSounds = [list = sounds] { return list->GetData(); };
    w.sounds = sounds;
    const QString toneFolder = tones.path();
    w.soundPorts = RuleSoundPorts{player, folder, [toneFolder](const QString& name) {
                                    return QDir(toneFolder).filePath(name + QStringLiteral(".wav"));
                                  }};
    w.chooseDirectory = [this](const QString&, std::function<void(const QString&)> answer) { answer(chosenDirectory); };
    if (withScripts) {
      ::chmod(QFile::encodeName(scriptsDir.path()).constData(), 0700);
      scripts = std::make_shared<AppleScriptsController>(scriptsDir.path());
      w.scripts = scripts;
      // As the program lists them: every entry of the controller's last listing, with its reason.
      w.menus.scripts = [list = scripts] {
        QList<std::shared_ptr<AppleScriptModel>> out;
        for (const ScriptEntry& e : list->entries()) out << std::make_shared<AppleScriptModel>(e.path, e.reason);
        return out;
      };
      w.openScriptAsText = [this](const QString& path, std::function<void(Error)> done) {
        openedAsText << path;
        done(openFailure);
      };
    }
    if (scriptSource) w.menus.scripts = std::move(scriptSource);
    window = new RulesWindow(std::move(w));
    questions->setWindow(window);
    window->show();
    const RulePtr rule = e.controller->tempRule();
    rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().first());
    const ActionPtr a = ActionModel::initWithRule(rule);
    a->setActionType(type);
    if (!first.isNull()) a->setOptionFirstValue(first);
    rule->actionControllerx()->AddAction(a);
    window->refresh();
  }
  ~CommandWindow() {
    delete window;
    KAlert::setAutoAnswer(before);
  }
  RuleItemRow* row() const { return window->actionRows().first(); }
  ActionPtr action() const { return row()->action(); }
  QStringList titles() const {
    QStringList out;
    for (const KPopUpItem& item : row()->firstPopUp()->items()) out << item.title;
    return out;
  }
  void pick(const QString& title) {
    const int at = int(titles().indexOf(title));
    ASSERT_GE(at, 0) << title.toStdString() << " in " << titles().join(u',').toStdString();
    row()->firstPopUp()->pickItemAtIndex(at);
  }
};

TEST(RuleRowCommands, ChoosingASoundPlaysItAndKeepsItAsTheActionsSound) {
  CommandWindow w(30, ArchiveValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Basso"))));
  w.pick(QStringLiteral("Glass"));
  ASSERT_TRUE(pumpUntil([&] { return !w.player->played.isEmpty(); }));
  EXPECT_EQ(w.player->played, QStringList{w.tones.filePath(QStringLiteral("Glass.wav"))});
  const auto stored = w.action()->optionFirstValue().objectAs<CustomSoundModel>();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->systemSoundName(), QStringLiteral("Glass"));
}

TEST(RuleRowCommands, TheSoundsSheetAddsAndRemovesAFileAndTheRowListsTheFolderAgain) {
  CommandWindow w(30, ArchiveValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Glass"))));
  QTemporaryDir from;
  writeFile(from.filePath(QStringLiteral("Bell.wav")));
  w.pick(QStringLiteral("Add/Remove Custom Sounds..."));
  ASSERT_TRUE(w.window->soundsPanel());
  EXPECT_EQ(w.row()->firstPopUp()->titleOfSelectedItem(), QStringLiteral("Glass")) << "a command is not a value";
  bool added = false;
  w.window->soundsPanel()->addFile(from.filePath(QStringLiteral("Bell.wav")), [&] { added = true; });
  ASSERT_TRUE(pumpUntil([&] { return added; }));
  EXPECT_EQ(w.window->soundsPanel()->soundNames(), QStringList{QStringLiteral("Bell")});
  EXPECT_TRUE(QFileInfo::exists(w.soundsDir.filePath(QStringLiteral("Bell.wav"))));
  // The change notice rebuilds the action menus while the sheet is still open.
  EXPECT_TRUE(pumpUntil([&] { return w.titles().contains(QStringLiteral("Bell")); })) << w.titles().join(u',').toStdString();
  // Remove asks first: "No" leaves the sound and its file.
  KAlert::setAutoAnswer([&w](const KAlert& alert) -> std::optional<int> {
    w.told << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
    return 1;
  });
  bool kept = false;
  w.window->soundsPanel()->removeShown([&] { kept = true; });
  ASSERT_TRUE(pumpUntil([&] { return kept; }));
  EXPECT_TRUE(w.told.contains(QStringLiteral("Remove Sound | Are you sure to remove the sound?Bell ?"))) << w.told.join(u';').toStdString();
  EXPECT_TRUE(QFileInfo::exists(w.soundsDir.filePath(QStringLiteral("Bell.wav"))));
  EXPECT_EQ(w.window->soundsPanel()->soundNames(), QStringList{QStringLiteral("Bell")});
  KAlert::setAutoAnswer([&w](const KAlert& alert) -> std::optional<int> {
    w.told << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
    return 0;
  });
  w.window->soundsPanel()->doneButton()->performClick();
  ASSERT_TRUE(pumpUntil([&] { return !w.window->soundsPanel(); }));
  EXPECT_TRUE(w.titles().contains(QStringLiteral("Bell"))) << w.titles().join(u',').toStdString();
  // Removed again through the sheet: the file goes and so does the entry.
  w.pick(QStringLiteral("Add/Remove Custom Sounds..."));
  ASSERT_TRUE(w.window->soundsPanel());
  ASSERT_TRUE(pumpUntil([&] { return w.window->soundsPanel()->soundNames() == QStringList{QStringLiteral("Bell")}; }));
  bool removed = false;
  w.window->soundsPanel()->removeShown([&] { removed = true; });
  ASSERT_TRUE(pumpUntil([&] { return removed; }));
  EXPECT_FALSE(QFileInfo::exists(w.soundsDir.filePath(QStringLiteral("Bell.wav"))));
  EXPECT_TRUE(w.window->soundsPanel()->soundNames().isEmpty());
  w.window->soundsPanel()->doneButton()->performClick();
  ASSERT_TRUE(pumpUntil([&] { return !w.window->soundsPanel(); }));
  EXPECT_TRUE(pumpUntil([&] { return !w.titles().contains(QStringLiteral("Bell")); })) << w.titles().join(u',').toStdString();
}

TEST(RuleRowCommands, OthersStoresTheChosenDirectoryAndACancelKeepsTheOldOne) {
  QTemporaryDir chosen;
  CommandWindow w(200, QStringLiteral("/tmp/exports"));
  w.pick(QStringLiteral("Others…"));  // cancelled: nothing chosen
  EXPECT_EQ(w.action()->exportPath().value_or(QString()), QStringLiteral("/tmp/exports"));
  EXPECT_EQ(w.row()->firstPopUp()->titleOfSelectedItem(), QStringLiteral("exports"));
  w.chosenDirectory = chosen.path();
  w.pick(QStringLiteral("Others…"));
  EXPECT_EQ(w.action()->exportPath().value_or(QString()), chosen.path());
  EXPECT_EQ(w.row()->firstPopUp()->titleOfSelectedItem(), QFileInfo(chosen.path()).fileName());
}

TEST(RuleRowCommands, TheScriptEntrySaysThisBuildRunsNoScripts) {
  CommandWindow w(50);
  ASSERT_FALSE(w.titles().isEmpty());
  w.pick(w.titles().last());
  ASSERT_TRUE(pumpUntil([&] { return !w.told.isEmpty(); }));
  EXPECT_TRUE(w.told.first().startsWith(QStringLiteral("Scripts cannot be added"))) << w.told.join(u';').toStdString();
}

// With the program's listing the entry opens the Scripts sheet: Add copies a file in, a file that may
// not run shows with its reason, Edit hands the file to the text opener and never runs it, and
// Remove asks first ("No" keeps the file).
TEST(RuleRowCommands, TheScriptsSheetAddsEditsAsTextAndRemovesAfterAsking) {
  CommandWindow w(50, {}, true);
  QTemporaryDir from;
  const QString marker = from.filePath(QStringLiteral("ran"));
  const QString source = from.filePath(QStringLiteral("file-it.sh"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
  }
  {
    QFile f(QDir(w.scriptsDir.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  w.pick(QStringLiteral("Add/Remove Scripts…"));
  ASSERT_TRUE(w.window->scriptsPanel());
  ASSERT_TRUE(pumpUntil([&] { return w.window->scriptsPanel()->rows().size() == 1; }));
  EXPECT_EQ(w.window->scriptsPanel()->rows().first(), QStringLiteral("notes.txt — Not executable"));
  bool added = false;
  w.window->scriptsPanel()->addFile(source, [&] { added = true; });
  ASSERT_TRUE(pumpUntil([&] { return added; }));
  EXPECT_EQ(w.window->scriptsPanel()->rows(), (QStringList{QStringLiteral("file-it.sh"), QStringLiteral("notes.txt — Not executable")}));
  w.window->scriptsPanel()->select(0);
  w.window->scriptsPanel()->editButton()->performClick();
  EXPECT_EQ(w.openedAsText, QStringList{QDir(w.scriptsDir.path()).filePath(QStringLiteral("file-it.sh"))});
  EXPECT_FALSE(QFile::exists(marker)) << "Edit ran the script";
  EXPECT_TRUE(w.window->scriptsPanel()->problem().isEmpty());
  // A failure to start the application is said on the sheet.
  w.openFailure = Error(kSkylarkErrorDomain, 1, QStringLiteral("The desktop names no application for plain text."));
  w.window->scriptsPanel()->editButton()->performClick();
  EXPECT_EQ(w.window->scriptsPanel()->problem(), QStringLiteral("The desktop names no application for plain text."));
  KAlert::setAutoAnswer([&w](const KAlert& alert) -> std::optional<int> {
    w.told << alert.messageText();
    return 1;
  });
  bool kept = false;
  w.window->scriptsPanel()->removeShown([&] { kept = true; });
  ASSERT_TRUE(pumpUntil([&] { return kept; }));
  EXPECT_TRUE(w.told.contains(QStringLiteral("Remove Script")));
  EXPECT_TRUE(QFile::exists(QDir(w.scriptsDir.path()).filePath(QStringLiteral("file-it.sh"))));
  KAlert::setAutoAnswer([](const KAlert&) -> std::optional<int> { return 0; });
  bool removed = false;
  w.window->scriptsPanel()->removeShown([&] { removed = true; });
  ASSERT_TRUE(pumpUntil([&] { return removed; }));
  EXPECT_FALSE(QFile::exists(QDir(w.scriptsDir.path()).filePath(QStringLiteral("file-it.sh"))));
  EXPECT_EQ(w.window->scriptsPanel()->rows(), QStringList{QStringLiteral("notes.txt — Not executable")});
  w.window->scriptsPanel()->doneButton()->performClick();
  EXPECT_TRUE(pumpUntil([&] { return !w.window->scriptsPanel(); }));
}


// A script added in the sheet is in the row's menu once the sheet has ended, without reopening
// the window; the file that may not run is not offered.
TEST(RuleRowCommands, AScriptAddedInTheSheetIsOfferedByTheRowOnceTheSheetEnds) {
  CommandWindow w(50, {}, true);
  QTemporaryDir from;
  const QString source = from.filePath(QStringLiteral("file-it.sh"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ncat > /dev/null\n");
  }
  {
    QFile f(QDir(w.scriptsDir.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(w.titles().contains(QStringLiteral("file-it")));
  w.pick(QStringLiteral("Add/Remove Scripts…"));
  ASSERT_TRUE(w.window->scriptsPanel());
  bool added = false;
  w.window->scriptsPanel()->addFile(source, [&] { added = true; });
  ASSERT_TRUE(pumpUntil([&] { return added; }));
  w.window->scriptsPanel()->doneButton()->performClick();
  ASSERT_TRUE(pumpUntil([&] { return !w.window->scriptsPanel(); }));
  EXPECT_TRUE(w.titles().contains(QStringLiteral("file-it"))) << w.titles().join(u',').toStdString();
  // The file that may not run is not offered at all (the sheet lists it with its reason).
  for (const QString& t : w.titles()) EXPECT_FALSE(t.startsWith(QStringLiteral("notes"))) << t.toStdString();
}

// A new Run Script action takes the first script that may run, never a greyed one; a rule that
// names a script which may not run shows it greyed and keeps it.
TEST(RuleRowCommands, ANewScriptActionNeverTakesAScriptThatMayNotRun) {
  QTemporaryDir scripts;
  ::chmod(QFile::encodeName(scripts.path()).constData(), 0700);
  for (const auto& [name, mode] : {std::pair{"a-notes.txt", 0600}, std::pair{"b-runs.sh", 0700}}) {
    QFile f(QDir(scripts.path()).filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ::chmod(QFile::encodeName(f.fileName()).constData(), mode_t(mode));
  }
  const auto listed = [&] {
    QList<std::shared_ptr<AppleScriptModel>> out;
    for (const ScriptEntry& e : ScriptFolder::list(scripts.path())) out << std::make_shared<AppleScriptModel>(e.path, e.reason);
    return out;
  };
  {
    CommandWindow w(50, {}, false, listed);
    const auto chosen = w.action()->optionFirstValue().objectAs<AppleScriptModel>();
    ASSERT_TRUE(chosen) << w.titles().join(u',').toStdString();
    EXPECT_EQ(chosen->fileName(), QStringLiteral("b-runs"));
    EXPECT_EQ(w.row()->firstPopUp()->selectedItem()->title, QStringLiteral("b-runs"));
  }
  {
    CommandWindow w(50, std::make_shared<AppleScriptModel>(QDir(scripts.path()).filePath(QStringLiteral("a-notes.txt"))), false, listed);
    EXPECT_EQ(w.action()->optionFirstValue().objectAs<AppleScriptModel>()->fileName(), QStringLiteral("a-notes"));
    EXPECT_EQ(w.row()->firstPopUp()->selectedItem()->title, QStringLiteral("a-notes — Not executable"));
    EXPECT_FALSE(w.row()->firstPopUp()->selectedItem()->enabled);
  }
}

}  // namespace
}  // namespace skylark
