// Reader, source and tool windows on the recording window service: the ">10 messages" question,
// an open reader brought forward, marking on open, and one window of each tool.
#include "app/logic/ReaderWindows.h"

#include <gtest/gtest.h>

#include "LogicTestPorts.h"
#include "app/logic/DocumentTypes.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PrivateFolder.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace skylark {
namespace {

// Holds the recording services that the tests read back and the one ReaderWindows wired to them.
// The hooks capture this, so a fixture has to stay where it was made, and readers comes last
// because its initializer uses the members above it.
struct Fixture {
  std::shared_ptr<logictest::Windows> windows = std::make_shared<logictest::Windows>();
  std::shared_ptr<logictest::Answers> dialogs = std::make_shared<logictest::Answers>();
  // Read through a hook at each request, so a test can set it after construction. With 2, opening
  // a reader marks its message; the default 0 leaves it alone.
  qint64 markOnClick = 0;
  // Counts messages, not calls: the hook adds the size of each list it is given.
  int marked = 0;
  ReaderWindows readers{ReaderWindows::Hooks{windows, dialogs, [this] { return markOnClick; },
                                             [this](const QList<LightModelPtr>& m) { marked += int(m.size()); }, {}}};
};

QList<LightModelPtr> messages(int n) {
  QList<LightModelPtr> out;
  for (int i = 0; i < n; ++i) {
    LightModelPtr m = LightModel::init();
    // Row ids run from 1 to n, so the messages of one list are told apart by id.
    m->setRowid(i + 1);
    out.append(m);
  }
  return out;
}

// Pins both sides of the limit: 10 messages open with no alert, 11 raise one alert first.
TEST(ReaderWindows, TenOpenWithoutAQuestionElevenAsk) {
  Fixture f;
  f.readers.ReadWindowMessageFromMessages(messages(10), true);
  EXPECT_EQ(f.windows->open.size(), 10);
  EXPECT_TRUE(f.dialogs->alerts.isEmpty());

  Fixture g;
  g.dialogs->answers = {1};  // "No"
  g.readers.ReadWindowMessageFromMessages(messages(11), false);
  ASSERT_EQ(g.dialogs->alerts.size(), 1);
  EXPECT_EQ(g.dialogs->alerts[0].messageText, QStringLiteral("Too many messages to open"));
  EXPECT_EQ(g.dialogs->alerts[0].informativeText, QStringLiteral("Are you sure you want to open 11 messages?"));
  EXPECT_TRUE(g.windows->open.isEmpty());
  // Answer 0 agrees to the question, and then all 11 readers open.
  g.dialogs->answers = {0};
  g.readers.ReadWindowMessageFromMessages(messages(11), false);
  EXPECT_EQ(g.windows->open.size(), 11);
}

TEST(ReaderWindows, AnOpenReaderComesForwardAndIsNotMarkedAgain) {
  Fixture f;
  f.markOnClick = 2;
  const LightModelPtr m = messages(1)[0];
  f.readers.ReadWindowMessageFromMessage(m);
  EXPECT_EQ(f.marked, 1);
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_TRUE(f.windows->open[0].thread);
  std::optional<DocumentInfo> given;
  // The second request passes false although the open window has thread set. It still finds that
  // window, raises it and hands its DocumentInfo to the block, so the block runs for a reused
  // window as well as a new one.
  f.readers.ReadWindowMessageFromMessage(m, false, [&](const DocumentInfo& d) { given = d; });
  EXPECT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->raised(), QList<quint64>{f.windows->open[0].id});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->id, f.windows->open[0].id);
  // Still 1 from the first opening: raising a window does not mark.
  EXPECT_EQ(f.marked, 1);

  Fixture g;  // any other value of the preference: opening does not mark
  g.readers.ReadWindowMessageFromMessage(m);
  EXPECT_EQ(g.marked, 0);
}

TEST(ReaderWindows, FilesAndSourcesAlwaysOpenNewWindows) {
  Fixture f;
  const LightModelPtr m = messages(1)[0];
  f.readers.ReadWindowMessageFromEmlMessage(m);
  f.readers.ReadWindowMessageFromEmlMessage(m);
  f.readers.ReadWindowSourceFromMessage(m);
  f.readers.ReadWindowSourceFromMessage(m);
  // A null message opens nothing, which is why four windows are expected after five calls.
  f.readers.ReadWindowMessageFromEmlMessage(nullptr);
  ASSERT_EQ(f.windows->open.size(), 4);
  EXPECT_EQ(f.windows->open[0].typeId, kDocumentTypeReader);
  EXPECT_FALSE(f.windows->open[0].thread);
  EXPECT_EQ(f.windows->open[3].typeId, kDocumentTypeSource);
  // The preference is left at 0 here, so no request in this test marks anything.
  EXPECT_EQ(f.marked, 0);
}

TEST(ReaderWindows, OneToolWindowOfEachKind) {
  Fixture f;
  f.readers.ReadWindowLog();
  f.readers.ReadWindowRules();
  f.readers.ReadWindowLog();
  ASSERT_EQ(f.windows->open.size(), 2);
  // The second log request raised the first log window; the rules window in between was neither
  // raised nor reused.
  EXPECT_EQ(f.windows->raised(), QList<quint64>{f.windows->open[0].id});
  // Closed: the next request opens a new one.
  f.windows->open.removeFirst();
  // Removing the first entry leaves only the rules window, so the new log window brings the count
  // back to 2 and is last in the list.
  f.readers.ReadWindowLog();
  EXPECT_EQ(f.windows->open.size(), 2);
  EXPECT_EQ(f.windows->open.last().typeId, kDocumentTypeLog);
}

TEST(ReaderWindows, ADocumentThatCannotBeMadeIsShownAndTheBlockNotCalled) {
  Fixture f;
  // Makes the window service refuse to open. The error's description then becomes the message text
  // of the one error dialog.
  f.windows->openError = Error(QStringLiteral("doc"), 1, QStringLiteral("No reader"));
  bool called = false;
  f.readers.ReadWindowMessageFromMessage(messages(1)[0], true, [&](const DocumentInfo&) { called = true; });
  EXPECT_FALSE(called);
  ASSERT_EQ(f.dialogs->errors.size(), 1);
  EXPECT_EQ(f.dialogs->errors[0].messageText, QStringLiteral("No reader"));
}

// A file's parts wait in a folder for the window that shows them; without a window nothing else
// ever removes them before the next start.
TEST(ReaderWindows, AFileWhoseWindowCannotOpenLeavesNoPartsBehind) {
  Fixture f;
  f.windows->openError = Error(QStringLiteral("doc"), 1, QStringLiteral("No reader"));
  QTemporaryDir tmp;
  const QString folder = CreatePrivateFolder(tmp.path());
  ASSERT_FALSE(folder.isEmpty());
  ASSERT_TRUE(WriteNewFile(folder + QStringLiteral("/agenda.pdf"), QByteArrayLiteral("%PDF-1.4")));
  const LightModelPtr file = LightModel::init();
  const DetailPtr detail = LightModelExtension::initWithLightModel(file);
  detail->isEml.store(true);
  // The folder is found through the message's detail, so the detail needs both the isEml flag and
  // this path before it is attached to the message.
  detail->partsFolder.set(folder);
  file->set_realExt(detail);
  f.readers.ReadWindowMessageFromEmlMessage(file);
  // Polled rather than checked once, so the folder may also be removed shortly after the call
  // returns.
  EXPECT_TRUE(testing::waitFor([&] { return !QFileInfo::exists(folder); })) << folder.toStdString();
  EXPECT_TRUE(QFileInfo::exists(tmp.path())) << "only the message's own folder goes";
}

}  // namespace
}  // namespace skylark
