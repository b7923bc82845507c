// The Alias and Composer tabs' main-thread costs, over a registry in a temporary folder: one
// alias stored (the list, its first signature, the write asked for) and one composer setting
// changed; and the row writes of 60 colour steps within a second, against a raw SQLite update of
// the same row (DELETE journal). With the loopback test servers running: the alias sheet's Test
// SMTP (STARTTLS and log-in on the plain port, click to answer), against Python's smtplib doing
// the same to the same server in the same run.
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QProcess>


#include <cstdio>
#include <vector>

#include "BenchAccountRow.h"
#include "BenchStats.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AccountEdit.h"
#include "settings/accounts/AliasInsertView.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/ComposerTab.h"
#include "settings/accounts/ConfigController.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

// Both sides of the SMTP comparison use this count: it bounds the sheet's loop and is written into
// the Python script's range(), so each median is taken over seven samples.
constexpr int kSmtpRuns = 7;
const QString kSmtpUser = QStringLiteral("user196");

// Median milliseconds of connect, STARTTLS, AUTH, QUIT with smtplib; -1 when it cannot run.
double smtplibMs(const QString& host, int port, const QString& ca) {
  // Each arg() call fills the lowest-numbered marker still left, at every place it occurs, so the
  // chain must keep the order CA file, run count, host, port, user. The last call fills both %5
  // markers, the login name and the end of the password.
  const QString script = QStringLiteral(
      "import smtplib,ssl,time,statistics\n"
      "ctx=ssl.create_default_context(cafile='%1')\n"
      "r=[]\n"
      "for _ in range(%2):\n"
      "  t=time.perf_counter()\n"
      "  c=smtplib.SMTP('%3',%4,timeout=30); c.starttls(context=ctx); c.login('%5','secret-%5'); c.quit()\n"
      "  r.append((time.perf_counter()-t)*1000)\n"
      "print(statistics.median(r))\n")
                             .arg(ca).arg(kSmtpRuns).arg(host).arg(port).arg(kSmtpUser);
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
  // The two minutes cover interpreter start and all seven runs together. A python3 that cannot
  // start also ends the wait with false, and an uncaught Python exception gives a non-zero exit
  // code. Start-up never enters the result, because the script times each session itself.
  if (!p.waitForFinished(120 * 1000) || p.exitCode() != 0) return -1;
  return p.readAllStandardOutput().trimmed().toDouble();
}

// Median milliseconds from Test SMTP to its answer in the sheet; -1 when a test failed.
double sheetTestMs(const std::shared_ptr<AccountsController>& registry, const AccountModelPtr& account, const QString& host,
                   int port) {
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  ports.check = AccountSave::defaultCheck();
  AliasInsertView sheet(QRectF(0, 0, AliasInsertView::kWidth, AliasInsertView::kHeight), nullptr, registry,
                        [](const AliasPtr&, bool) { return false; }, ports, account);
  sheet.mailField->setStringValue(QStringLiteral("bench.alias@example.org"));
  sheet.customSmtp->pickItemAtIndex(1);
  sheet.smtpField->setStringValue(host);
  sheet.portFieldSmtp->setStringValue(QString::number(port));
  // The anchor upgrades its connection with starttls(), so the mode picked here has to be STARTTLS
  // for the two medians to compare.
  sheet.tlsSmtp->selectItemWithTag(1);
  sheet.tlsButtonSmtpAuth->setState(kOnState);
  sheet.emailFieldSmtp->setStringValue(kSmtpUser);
  sheet.pswdFieldSmtp->setStringValue(QStringLiteral("secret-") + kSmtpUser);
  std::vector<double> runs;
  for (int i = 0; i < kSmtpRuns; ++i) {
    QElapsedTimer t;
    t.start();
    sheet.TestSmtp();
    // The answer arrives through the main queue, and the button being enabled again marks the end
    // of the test. This relies on TestSmtp() having disabled it before returning. A wait that runs
    // out is not checked here; the result text below decides.
    MainQueue::shared()->pumpUntil([&] { return sheet.btnTestSmtp->isEnabled(); }, std::chrono::seconds(60));
    // Only the start of the text is compared, so details after it do not matter. One failed test
    // drops the samples already taken.
    if (!sheet.testResultText().startsWith(QStringLiteral("SMTP Test Successful"))) {
      std::fprintf(stderr, "Test SMTP failed: %s\n", qPrintable(sheet.testResultText()));
      return -1;
    }
    runs.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return median(runs);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RowAccount row;
  auto config = std::make_shared<ConfigController>();
  config->selectedConfigAcc().set(row.account);
  const AccountModelPtr account = row.account;
  const auto registry = row.registry;
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  ports.registry = [registry] { return registry; };
  const auto saves = SignatureSaves::make(ports.worker, ports.registry);
  auto* aliases = new AliasTab(QRectF(0, 0, 540, 430), config, ports, saves);
  aliases->Refresh();
  std::vector<double> adds;
  for (int i = 0; i < 40; ++i) {
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("alias%1@example.org").arg(i);
    alias->name = QStringLiteral("Alias %1").arg(i);
    // Thread CPU time leaves out work on other threads and time spent descheduled. Building the
    // alias stays outside the measured span.
    const double start = threadCpuSeconds();
    aliases->store(alias, true);
    adds.push_back((threadCpuSeconds() - start) * 1e6);
    // Letting each save finish, untimed, keeps one store's pending work from running into the next
    // sample.
    MainQueue::shared()->pumpUntil([&] { return !saves->busy(); }, std::chrono::seconds(30));
  }
  std::printf("alias_save_main_us: %.1f\n", median(adds));
  delete aliases;

  auto* composer = new ComposerTab(QRectF(0, 0, 540, 430), config, ports);
  composer->Refresh();
  std::vector<double> changes;
  for (int i = 0; i < 40; ++i) {
    const double start = threadCpuSeconds();
    composer->rtl->performClick();
    changes.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([&] { return !composer->busy(); }, std::chrono::seconds(30));
  }
  std::printf("composer_change_main_us: %.1f\n", median(changes));
  // The payload is read after the forty stores, so the raw update writes the account's alias and
  // signature data at their grown size.
  const double anchor = rawRowUpdateMs(row.env.root() + QStringLiteral("/raw.db"), account->aliascontrollerx().Data() + account->SignaturesData());
  std::printf("raw_row_update_ms: %.3f\n", anchor);
  // The clicks above may already have raised the counter, so only the difference from here belongs
  // to the drag.
  const int before = composer->writes();
  composer->colorWellDefaultFont->activate();
  QColorDialog* chooser = composer->window()->findChild<QColorDialog*>();
  QElapsedTimer drag;
  drag.start();
  for (int i = 0; i < 60 && chooser; ++i) {
    emit chooser->colorSelected(QColor(i * 4, 20, 40));
    // Deadlines count from the start of the drag, not from the previous step, so small delays do
    // not add up: step 0 ends at 16 ms and step 59 at 960 ms.
    MainQueue::shared()->pumpUntil([&] { return drag.elapsed() >= (i + 1) * 16; }, std::chrono::milliseconds(50));
  }
  if (chooser) chooser->close();
  // Waiting two settle periods past the second lets a delayed last write start, and the busy check
  // lets it finish before the counter is read.
  MainQueue::shared()->pumpUntil([&] { return drag.elapsed() > 1000 + ComposerTab::kColourSettleMs * 2 && !composer->busy(); },
                                 std::chrono::seconds(30));
  std::printf("colour_drag_writes: %d\n", composer->writes() - before);
  // One write more than the raw updates that fit in a second: an anchor of 20 ms gives 51.
  std::printf("colour_drag_writes_limit: %.2f\n", 1 + 1000.0 / anchor);
  delete composer;

  const QString host = qEnvironmentVariable("SKYLARK_TEST_HOST");
  const int smtpPort = qEnvironmentVariableIntValue("SKYLARK_TEST_SMTP_PORT");
  const QString ca = qEnvironmentVariable("SKYLARK_TEST_CA");
  // The port reads as 0 when the variable is unset or not a number. Without servers the run still
  // exits with 0, keeping the figures printed above.
  if (host.isEmpty() || !smtpPort || ca.isEmpty()) {
    std::printf("smtp_test_ms: missing peer (source build/test-servers.env and start tests/servers)\n");
    return 0;
  }
  // The sheet's TLS check needs the test CA before its first connection; the Python side gets the
  // same file through its script.
  TlsVerifier::setAdditionalCaFile(ca);
  const double anchorMs = smtplibMs(host, smtpPort, ca);
  const double sheetMs = sheetTestMs(registry, account, host, smtpPort);
  std::printf("smtplib_ms: %.2f\n", anchorMs);
  std::printf("smtp_test_ms: %.2f\n", sheetMs);
  std::printf("smtp_test_ms_limit: %.2f\n", 1.5 * anchorMs);
  return 0;
}
