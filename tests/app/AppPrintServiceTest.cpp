// Printing a message through the message commands: its texts and body reach a real PDF (hostile
// header text printed as text), a cancelled dialog prints nothing and tells nothing, and a second
// print asked for while one is under way is told instead of dropped.
#include "support/InstallKeyForTesting.h"
#include "app/window/AppPrintService.h"
#include "app/logic/MessageCommands.h"
#include "model/DetailTestSupport.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/MessageDetails.h"
#include "model/ModelFakes.h"
#include "model/Rfc822DetailBuilder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/TestWebProfile.h"

#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace skylark {
namespace {

// The print view and the hand-overs run on the main thread: it turns while the test waits.
template <class Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return MainQueue::shared()->pumpUntil(condition, bound);
}

// Builds the message both tests print. The subject mixes tags, an ampersand and a "../../" path,
// and the body's script would set the title to "ran", so each has a visible trace if it is treated
// as more than text. When no detail can be built the model comes back without one, which the first
// test asserts against before printing.
LightModelPtr storedMessage(const std::shared_ptr<testing::FakeAccount>& account) {
  const QByteArray raw =
      "From: Ann Lee <ann@example.com>\r\nTo: Bob <bob@example.com>\r\n"
      "Subject: <b>Quarterly</b> & figures ../../.config/x\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
      "Message-ID: <print-1@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<p>The figures are attached.</p><script>document.title='ran'</script>\r\n";
  LightModelPtr lm = LightModel::initWithAccount(account);
  lm->setRowid(41);
  DetailPtr detail = BuildRfc822Detail(raw, QString(), lm, true);
  if (detail) lm->set_realExt(detail);
  return lm;
}

// The "-" sends the text to standard output. A tool that is absent or takes over 20 seconds gives
// an empty string, which fails a check for wanted text but passes one for unwanted text.
QString pdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  if (!p.waitForFinished(20000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Service and commands call each other: the commands hold the service as their print port, and the
// service's hook calls back into the commands. The hooks capture `this`, so the rig has to stay
// where it was built while a print can still call them.
struct PrintRig {
  testing::ScopedDetailPorts ports;
  QTemporaryDir dir;
  std::shared_ptr<testing::FakeAccount> account = std::make_shared<testing::FakeAccount>(3);
  std::shared_ptr<AppPrintService> service;
  std::unique_ptr<MessageCommands> commands;
  bool choose = true;
  int asked = 0, printed = 0;
  QString docName;  // what the dialog would offer as the file's name
  QStringList alerts;

  PrintRig() {
    // The key goes in here, so a test builds its rig before it calls storedMessage.
    MessageDetails::installIfMissing(skylark::testing::installKeyForTesting());
    AppPrintService::Hooks hooks;
    // `commands` is still null at this point; the hook reads it only when a print runs, after the
    // constructor has filled it.
    hooks.printMessageView = [this](const std::shared_ptr<void>& job, const QString& title) {
      commands->PrintMessageView(job, title);
    };
    hooks.remoteAllowed = [](const LightModelPtr&, const QString&) { return false; };
    // Plays the dialog and answers within the call. The output file is set even when the answer is
    // no, so a missing PDF shows that nothing was printed, not that no path was given.
    hooks.choosePrinter = [this](QPrinter& printer, const QString&, std::function<void(bool)> chosen) {
      ++asked;
      docName = printer.docName();
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
      chosen(choose);
    };
    hooks.alert = [this](const QString& text, const QString&) { alerts << text; };
    hooks.printed = [this] { ++printed; };
    service = AppPrintService::create(std::move(hooks), testing::testWebProfile());
    MessageCommandPorts p;
    p.print = service;
    commands = std::make_unique<MessageCommands>(std::move(p));
  }
};

TEST(AppPrint, AMessageReachesAPdfWithItsHeaderAsTextAndItsBody) {
  PrintRig rig;
  const LightModelPtr message = storedMessage(rig.account);
  ASSERT_TRUE(message->hasRealExtended());
  rig.commands->PrintMessage(message);
  // An alert ends the wait too, so a failed print is reported at once with its text, not after a
  // minute.
  ASSERT_TRUE(waitFor([&] { return rig.printed == 1 || !rig.alerts.isEmpty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(rig.alerts.isEmpty()) << rig.alerts.join(u'\n').toStdString();
  EXPECT_EQ(rig.asked, 1);
  EXPECT_FALSE(rig.service->busy());
  const QString text = pdfText(rig.dir.filePath(QStringLiteral("printed.pdf")));
  // Had the subject been taken as HTML, the tags would be gone from the PDF's text.
  EXPECT_TRUE(text.contains(QStringLiteral("<b>Quarterly</b> & figures ../../.config/x"))) << text.toStdString();
  EXPECT_FALSE(rig.docName.contains(u'/')) << rig.docName.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Ann Lee"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("The figures are attached."))) << text.toStdString();
  // Means something only because the checks above have shown that the text is not empty.
  EXPECT_FALSE(text.contains(QStringLiteral("ran")));
}

TEST(AppPrint, ACancelledDialogPrintsNothingAndASecondPrintMeanwhileIsTold) {
  PrintRig rig;
  const LightModelPtr message = storedMessage(rig.account);
  rig.choose = false;
  rig.commands->PrintMessage(message);
  // Both halves are needed: `asked` rises before the service hears the answer, and an idle service
  // alone would not show that the dialog was reached.
  ASSERT_TRUE(waitFor([&] { return rig.asked == 1 && !rig.service->busy(); }));
  EXPECT_TRUE(rig.alerts.isEmpty());
  EXPECT_EQ(rig.printed, 0);
  EXPECT_FALSE(QFile::exists(rig.dir.filePath(QStringLiteral("printed.pdf"))));

  rig.choose = true;
  rig.commands->PrintMessage(message);
  // The main thread does not turn between the two calls, so the first job cannot have finished.
  rig.commands->PrintMessage(message);  // while the first is being gathered
  ASSERT_TRUE(waitFor([&] { return rig.printed == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(rig.alerts, QStringList{QStringLiteral("A message is being printed")});
  // One for the cancelled print and one for the print that went through; the refused one never
  // reached the dialog.
  EXPECT_EQ(rig.asked, 2);
}

}  // namespace
}  // namespace skylark
