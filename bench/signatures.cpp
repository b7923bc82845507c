// The signature tab's costs, each against its anchor in the same run: the main thread's share of
// one keystroke in a 20-KB signature (10 such signatures in the account) and the row writes of 100
// keystrokes typed within a second, against a raw SQLite update of the same column of the same
// row (DELETE journal); the sanitiser over 20 KB against libxml2's parse alone; one 200-KB picture
// found by its URL and read, against reading the file.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTextEdit>

#include <libxml/HTMLparser.h>

#include <cstdio>
#include <vector>

#include "BenchAccountRow.h"
#include "BenchStats.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureHtml.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/SignTab.h"
#include "settings/accounts/SimpleSignatureEditor.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// About 20 KB of ordinary signature markup.
QString signatureHtml(int seed) {
  QString html;
  for (int i = 0; html.size() < 20 * 1024; ++i)
    html += QStringLiteral("<div style=\"font-family: helvetica; color: #333\"><b>Line %1.%2</b> of a long signature, "
                           "<a href=\"https://example.org/%2\">a link</a> &amp; some text.</div>")
                .arg(seed)
                .arg(i);
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RowAccount row;
  accountstest::AccountEnv& env = row.env;
  const auto registry = row.registry;
  const AccountModelPtr account = row.account;
  SignatureList& list = account->signatureControllerx();
  list.calculateSignaturePath(env.root(), account->mail());
  for (int i = 0; i < 10; ++i) list.CreateSignature(account->mail(), QStringLiteral("Bench"), QStringLiteral("S%1").arg(i))->html = signatureHtml(i);
  const QByteArray data = list.Data();
  const double anchor = rawRowUpdateMs(env.root() + QStringLiteral("/raw.db"), data);
  std::printf("raw_row_update_ms: %.3f\n", anchor);

  // The tab on the program's worker, its delay as built.
  auto config = std::make_shared<ConfigController>();
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  ports.registry = [registry] { return registry; };
  auto editorOwned = std::make_unique<SimpleSignatureEditor>();
  SimpleSignatureEditor* editor = editorOwned.get();
  auto* tab = new SignTab(QRectF(0, 0, 540, 430), config, ports, std::move(editorOwned));
  config->selectedConfigAcc().set(account);
  tab->show();
  tab->Refresh();
  MainQueue::shared()->pumpUntil([&] { return editor->loaded() && editor->generation() == tab->loadGeneration(); }, std::chrono::seconds(30));
  MainQueue::shared()->pumpUntil([&] { return !tab->saves()->busy(); }, std::chrono::seconds(30));
  std::vector<double> keys;
  for (int i = 0; i < 200; ++i) {
    editor->moveCursor(QTextCursor::End);
    const double start = threadCpuSeconds();
    editor->insertPlainText(QStringLiteral("k"));
    keys.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(1));
  }
  MainQueue::shared()->pumpUntil([&] { return !tab->saves()->busy() && tab->saves()->writes() > 0; }, std::chrono::seconds(30));
  // The same keystroke in a bare QTextEdit holding the same document: the editor's own share.
  QTextEdit bare;
  bare.setHtml(editor->toHtml());
  bare.show();
  std::vector<double> bareKeys;
  for (int i = 0; i < 200; ++i) {
    bare.moveCursor(QTextCursor::End);
    const double start = threadCpuSeconds();
    bare.insertPlainText(QStringLiteral("k"));
    bareKeys.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(1));
  }
  std::printf("bare_editor_keystroke_us: %.1f\n", median(bareKeys));
  std::printf("signature_keystroke_main_us: %.1f\n", median(keys));
  std::printf("signature_keystroke_main_ratio: %.4f\n", median(keys) / 1000.0 / anchor);
  // The write the delay then makes, on the main thread: the editor's HTML and the list's copy.
  std::vector<double> flushes;
  for (int i = 0; i < 20; ++i) {
    editor->insertPlainText(QStringLiteral("f"));
    const double start = threadCpuSeconds();
    tab->flush();
    flushes.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([&] { return !tab->saves()->busy(); }, std::chrono::seconds(30));
  }
  std::printf("signature_flush_main_us: %.1f\n", median(flushes));

  // 100 keystrokes within a second.
  const int before = tab->saves()->writes();
  QElapsedTimer typing;
  typing.start();
  for (int i = 0; i < 100; ++i) {
    editor->insertPlainText(QStringLiteral("w"));
    MainQueue::shared()->pumpUntil([&] { return typing.elapsed() >= (i + 1) * 9; }, std::chrono::milliseconds(50));
  }
  MainQueue::shared()->pumpUntil([&] { return typing.elapsed() > 1000 + SignTab::kSaveDelayMs * 2 && !tab->saves()->busy(); },
                                 std::chrono::seconds(30));
  std::printf("row_writes_per_100_keys: %d\n", tab->saves()->writes() - before);
  std::printf("row_writes_limit: %.2f\n", 1 + 1000.0 / anchor);
  delete tab;

  // The sanitiser against the parse alone.
  const QString html = signatureHtml(99);
  const QByteArray utf8 = html.toUtf8();
  std::vector<double> parse, sanitise;
  for (int i = 0; i < 30; ++i) {
    QElapsedTimer t;
    t.start();
    xmlDoc* doc = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT);
    xmlFreeDoc(doc);
    parse.push_back(msSince(t));
    t.restart();
    (void)SignatureHtml::sanitise(html);
    sanitise.push_back(msSince(t));
  }
  std::printf("libxml2_parse_20kb_ms: %.3f\n", median(parse));
  std::printf("sanitise_20kb_ms: %.3f\n", median(sanitise));
  std::printf("sanitise_ratio: %.2f\n", median(sanitise) / median(parse));

  // One 200-KB picture by its URL.
  const SignaturePtr s = list.SignatureFormail(account->mail()).last();
  QImage noise(260, 260, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate());
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG");
  QString stored;
  (void)SignatureList::StoreImage(list.imageFolder(*s), QStringLiteral("noise.png"), png, &stored);
  s->attachments << stored;
  const QString url = s->imageUrl(stored);
  std::vector<double> reads, serves;
  for (int i = 0; i < 30; ++i) {
    QElapsedTimer t;
    t.start();
    QFile f(list.imageFolder(*s) + QStringLiteral("/") + stored);
    f.open(QIODevice::ReadOnly);
    (void)f.readAll();
    reads.push_back(msSince(t));
    t.restart();
    const QString path = list.imageFileForUrl(url);
    QFile g(path);
    g.open(QIODevice::ReadOnly);
    (void)g.readAll();
    serves.push_back(msSince(t));
  }
  std::printf("image_bytes: %lld\n", qint64(png.size()));
  std::printf("file_read_200kb_ms: %.3f\n", median(reads));
  std::printf("image_url_serve_ms: %.3f\n", median(serves));
  return 0;
}
