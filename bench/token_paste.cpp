// A pasted list of 500 recipients whose names hold commas: the address parser alone on the list
// (the anchor), the paste into an empty To field of the composer's header until its tokens are
// laid out, and what the paste tells the address store and the plug-ins' hook (recording ports).
#include "BenchStats.h"

#include "composer/RecipientWriter.h"
#include "composer/view/DocFieldsView.h"
#include "model/ModelServices.h"
#include "platform/mail/MCOAddress.h"
#include "platform/ui/KTokenField.h"
#include "support/QuietHeaderHost.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include <atomic>
#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

using Wall = std::chrono::steady_clock;
double msSince(Wall::time_point t) { return std::chrono::duration<double, std::milli>(Wall::now() - t).count(); }

QString fixture() {
  QStringList parts;
  for (int i = 0; i < 500; ++i) parts << QStringLiteral("\"Doe%1, Jane\" <jane%1@example.org>").arg(i);
  return parts.join(QStringLiteral(", "));
}

struct CountingContacts final : ModelContacts {
  std::atomic<int> calls{0};
  AddressPtr AddressForMailDb(const QString&) override { return nullptr; }
  void AddContacts(const QList<AddressPtr>&, const QString&) override { ++calls; }
  QImage GetIconForMail(const QString&) override { return {}; }
  std::optional<QImage> GetIconForMessageCached(const LightModelPtr&, qint64) override { return std::nullopt; }
};

struct CountingHooks final : RecipientHooks {
  std::atomic<int> runs{0};
  void recipientsChanged(const QList<MCOAddress>&, const QList<MCOAddress>&, const QList<MCOAddress>&) override { ++runs; }
};

// What the composer does with an added batch, over the recording ports.
struct Host final : testing::QuietHeaderHost {
  RecipientWriter* writer = nullptr;
  DocFieldsView* header = nullptr;
  void recipientsAdded(const QList<MCOAddress>& added) override {
    writer->added(added, QStringLiteral("me@example.org"), [this] {
      const HeaderSnapshot s = header->snapshot();
      return RecipientWriter::Recipients{s.toAddresses, s.ccAddresses, s.bccAddresses};
    });
  }
};

void pasteInto(QWidget* edit) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::sendEvent(edit, &press);
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets without a display, as the other benchmarks run.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString list = fixture();
  const QByteArray raw = list.toUtf8();

  std::vector<double> parse;
  for (int round = 0; round < 20; ++round) {
    const auto start = Wall::now();
    const QList<MCOAddress> addresses = MCOAddress::addressesWithRFC822String(raw);
    parse.push_back(msSince(start));
    if (addresses.size() != 500) std::fprintf(stderr, "the parser gave %d addresses\n", int(addresses.size()));
  }

  std::vector<double> paste;
  int batches = 0, runs = 0;
  for (int round = 0; round < 10; ++round) {
    const auto contacts = std::make_shared<CountingContacts>();
    const auto hooks = std::make_shared<CountingHooks>();
    RecipientWriter writer(contacts, hooks, nullptr);
    DocFieldsView header;
    Host host;
    host.writer = &writer;
    host.header = &header;
    header.setHost(&host);
    header.setEditable(true);
    header.resize(700, 400);
    header.show();
    QCoreApplication::processEvents();
    auto* data = new QMimeData;
    data->setText(list);
    QApplication::clipboard()->setMimeData(data);
    const auto start = Wall::now();
    pasteInto(header.to()->lineEdit());
    // Laid out: every token has its place once the paste returns; the paint follows.
    if (header.to()->tokenRect(499).isNull()) std::fprintf(stderr, "the tokens are not laid out\n");
    QCoreApplication::processEvents();
    paste.push_back(msSince(start));
    if (header.to()->tokens().size() != 500) std::fprintf(stderr, "the paste gave %d tokens\n", int(header.to()->tokens().size()));
    const auto until = Wall::now() + std::chrono::seconds(10);
    while ((hooks->runs.load() == 0 || writer.hookPending() || contacts->calls.load() == 0) && Wall::now() < until)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    batches = contacts->calls.load();
    runs = hooks->runs.load();
  }
  const double anchor = median(parse);
  std::printf("parse_500_ms: %.3f (anchor)\n", anchor);
  std::printf("paste_500_to_laid_out_ms: %.2f (limit 30 x parse_500_ms = %.2f and 50)\n", median(paste), 30 * anchor);
  std::printf("paste_500_store_batches: %d (limit 1)\n", batches);
  std::printf("paste_500_hook_runs: %d (limit 1)\n", runs);
  return 0;
}
