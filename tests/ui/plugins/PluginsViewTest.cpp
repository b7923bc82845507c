// The plug-ins view offscreen over a real manager: the welcome texts, each selection showing its
// own plug-in (a plug-in without settings says so), the switch asking first, a red row with its
// reason, and two views keeping their own selections.
#include "ui/plugins/PluginsWindow.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

#include "PluginTestSupport.h"

namespace skylark {
namespace {

using testing::PluginFolder;
using testing::pumpUntil;

// A consent the test answers: it records each question.
class ScriptedConsent final : public PluginConsent {
 public:
  // The answer is given before ask returns, so after a refusal the row can be checked without
  // waiting. The list of ids grows with each question, while the question text is only the latest.
  void ask(const PluginRow& row, std::function<void(bool)> answer) override {
    asked << row.info.id;
    question = questionText(row);
    answer(yes);
  }
  // Read at the moment of asking, so a test may change it between two toggles.
  bool yes = true;
  QStringList asked;
  QString question;
};

class PluginsViewTest : public ::testing::Test {
 protected:
  // Plug-ins have to be installed, and their permissions set, before this is called: the manager
  // reads the folder during this one refresh.
  void make() {
    manager = std::make_unique<SLPluginManager>(SLPluginManager::Config{
        folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
    bool done = false;
    // The refresh reports through its callback, so the event loop is run until that has come.
    manager->refresh([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }
  std::unique_ptr<PluginsWindow> window() {
    // The view borrows the manager by plain pointer. The fixture owns it and outlives the windows,
    // which are locals of the test body. The consent is shared by all windows of a test, and the
    // last three ports stay empty.
    PluginsView::Ports ports{manager.get(), consent, {}, {}, {}};
    auto w = std::make_unique<PluginsWindow>(ports);
    w->show();
    return w;
  }
  // Rows are found by id, so no test depends on the order in which the plug-ins are listed.
  int rowOf(PluginsView* view, const QString& id) { return view->model()->rowOfId(id); }

  // Declared before the manager and so destroyed after it: the files outlast the manager that uses
  // them.
  PluginFolder folder;
  std::unique_ptr<SLPluginManager> manager;
  std::shared_ptr<ScriptedConsent> consent = std::make_shared<ScriptedConsent>();
};

const QString kSample = QStringLiteral("org.example.skylark.sample");
const QString kFaulty = QStringLiteral("org.example.skylark.faulty");

TEST_F(PluginsViewTest, WithNoPluginTheWelcomeTextsShow) {
  make();
  auto w = window();
  PluginsView* view = w->view();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Plugins"));
  EXPECT_EQ(view->model()->rowCount(), 0);
  EXPECT_EQ(view->authorText(), QStringLiteral("Skylark Plugin Framework"));
  EXPECT_EQ(view->nameText(), QStringLiteral("Welcome"));
  // Only the start of the text is held; what follows it may change freely.
  EXPECT_TRUE(view->descriptionText().startsWith(QStringLiteral("You have no plug-ins available."))) << view->descriptionText().toStdString();
  EXPECT_FALSE(view->form()->isVisible());
}

TEST_F(PluginsViewTest, APluginWithoutSettingsAfterOneWithSettingsShowsItsOwnEmptyText) {
  // One plug-in lies in a folder of its own and the other directly among the plug-ins; both must
  // be found.
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
  make();
  auto w = window();
  PluginsView* view = w->view();
  // In this mode the tester stops the program as soon as the model breaks a rule of Qt's item
  // models, so it guards all the steps below.
  QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The order matters: the plug-in with settings comes first, so that there is a form on show for
  // the second selection to clear away.
  view->select(rowOf(view, kSample));
  EXPECT_EQ(view->nameText(), QStringLiteral("Sample Footer"));
  EXPECT_TRUE(view->form()->isVisible());
  EXPECT_TRUE(view->form()->findChild<QLineEdit*>(QStringLiteral("footer")));
  // No one has switched this plug-in on, so its settings are shown but locked.
  EXPECT_FALSE(view->form()->isEnabled()) << "a disabled plug-in's settings cannot be changed";
  view->select(rowOf(view, kFaulty));
  EXPECT_EQ(view->nameText(), QStringLiteral("Faulty Renderer"));
  EXPECT_FALSE(view->form()->isVisible()) << "the previous plug-in's form is gone";
  EXPECT_EQ(view->formText(), QStringLiteral("This plug-in has no settings"));
}

TEST_F(PluginsViewTest, TheSwitchAsksFirstAndARefusalLeavesItOff) {
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
  make();
  auto w = window();
  PluginsView* view = w->view();
  consent->yes = false;
  view->toggle(rowOf(view, kSample));
  EXPECT_EQ(consent->asked, QStringList{kSample});
  // The question must say which plug-in is meant, which file it is and what it will be given, so
  // that the user can decide from the text alone.
  EXPECT_TRUE(consent->question.contains(QStringLiteral("Sample Footer")));
  EXPECT_TRUE(consent->question.contains(QStringLiteral("The Skylark test suite")));
  EXPECT_TRUE(consent->question.contains(QStringLiteral("sample.so")));
  EXPECT_TRUE(consent->question.contains(QStringLiteral("slpStackMessageRenderFromHtml:message:")));
  EXPECT_TRUE(consent->question.contains(QStringLiteral("It is given the messages you read, the messages you send, the messages you write, the messages you select and the messages your rules hand it.")));
  EXPECT_FALSE(view->model()->rowAt(rowOf(view, kSample))->enabled());
  // A refusal leaves no trace on disk: the approvals file is not even created.
  EXPECT_FALSE(QFile::exists(folder.approvals));

  consent->yes = true;
  view->toggle(rowOf(view, kSample));
  // Consent comes at once, but the row is waited for through the event loop. It is fetched anew on
  // each try, because a row already in hand is a snapshot.
  ASSERT_TRUE(pumpUntil([&] { return view->model()->rowAt(rowOf(view, kSample))->enabled(); }));
  view->select(rowOf(view, kSample));
  EXPECT_TRUE(view->form()->isEnabled());
  // The same sentence as in the question, so what was agreed to can still be read later.
  EXPECT_EQ(view->givenText(), QStringLiteral("It is given the messages you read, the messages you send, the messages you write, the messages you select and the messages your rules hand it."));
  // Switching off does not ask.
  view->toggle(rowOf(view, kSample));
  ASSERT_TRUE(pumpUntil([&] { return !view->model()->rowAt(rowOf(view, kSample))->enabled(); }));
  // One refused and one granted question; switching off added none.
  EXPECT_EQ(consent->asked.size(), 2);
}

TEST_F(PluginsViewTest, ARedRowReadsItsReasonAndItsSwitchDoesNothing) {
  const QString loose = folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("loose.so"));
  // The group's write bit is added to the file's other permissions, and that alone is enough to
  // make the row invalid. It is set before make() so that the refresh sees it.
  QFile::setPermissions(loose, QFile::permissions(loose) | QFileDevice::WriteGroup);
  make();
  auto w = window();
  PluginsView* view = w->view();
  // The rejected file still gets a row, so the user can see why it does not run. The assertion
  // also guards the row dereferenced below.
  ASSERT_EQ(view->model()->rowCount(), 1);
  const auto row = view->model()->rowAt(0);
  EXPECT_FALSE(row->valid());
  EXPECT_EQ(row->reason, QStringLiteral("Writable by other users"));
  // The consent would say yes, so an empty list proves that the question was never put.
  view->toggle(0);
  EXPECT_TRUE(consent->asked.isEmpty());
  // A row outside the snapshot (the model shrank between the count and the cell) is inert.
  EXPECT_FALSE(view->model()->rowAt(5).has_value());
  view->toggle(5);
  EXPECT_TRUE(consent->asked.isEmpty());
}

TEST_F(PluginsViewTest, TwoOpenListsKeepTheirOwnSelections) {
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
  make();
  auto first = window();
  auto second = window();
  first->view()->select(rowOf(first->view(), kSample));
  // Both windows stand over the same manager. The second selection is made after the first, and
  // the first view must still show its own plug-in.
  second->view()->select(rowOf(second->view(), kFaulty));
  EXPECT_EQ(first->view()->selectedId(), kSample);
  EXPECT_EQ(first->view()->nameText(), QStringLiteral("Sample Footer"));
  EXPECT_EQ(second->view()->selectedId(), kFaulty);
  EXPECT_EQ(second->view()->nameText(), QStringLiteral("Faulty Renderer"));
}

}  // namespace
}  // namespace skylark
