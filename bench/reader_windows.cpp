// The document windows and winmail.dat: a message window from construction to its first painted
// header against a bare kit window with a one-row table; the main thread's share of showing a
// 10-MB source against setPlainText of it alone; the TNEF reader on a 5-MB file against
// libytnef's parse alone; and the main thread's share of Preview .dat on that file. Wall times
// are medians, CPU times the best of the rounds.
#include "support/InstallKeyForTesting.h"
#include "BenchConversation.h"

#include "app/logic/AttachmentCommands.h"
#include "app/logic/TnefReader.h"
#include "model/AttachmentModel.h"
#include "model/MessageDetails.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KSourceView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KWindow.h"
#include "ui/reader/DocumentWindows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

extern "C" {
#include <ytnef.h>
}

using namespace skylark;
using namespace skylark::bench;

namespace {

// ---- A TNEF file made here: the attributes as the format lays them out ----
QByteArray le16(quint16 v) {
  QByteArray b(2, '\0');
  b[0] = char(v & 0xFF);
  b[1] = char(v >> 8);
  return b;
}
QByteArray le32(quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); }
QByteArray attribute(quint8 level, quint32 id, const QByteArray& data) {
  quint32 sum = 0;
  for (char c : data) sum += quint8(c);
  return QByteArray(1, char(level)) + le32(id) + le32(quint32(data.size())) + data + le16(quint16(sum & 0xFFFF));
}
QByteArray tnefWithFile(qsizetype size) {
  QByteArray out = le32(0x223E9F78) + le16(1);
  out += attribute(1, 0x00089006, le32(0x00010000));
  out += attribute(1, 0x00069007, le32(1252) + le32(0));
  out += attribute(1, 0x00078008, QByteArray("IPM.Microsoft Mail.Note") + '\0');
  out += attribute(1, 0x00018004, QByteArray("Quarterly figures") + '\0');
  out += attribute(1, 0x0002800C, QByteArray("The figures are attached.") + '\0');
  out += attribute(2, 0x00069002, le16(1) + le32(0xFFFFFFFF) + le16(0) + le16(0) + le32(0));
  out += attribute(2, 0x00018010, QByteArray("figures.bin") + '\0');
  QByteArray data(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 131) & 0xFF);
  out += attribute(2, 0x0006800F, data);
  return out;
}

class NoWindows final : public WindowService {
 public:
  std::atomic<int> opened{0};
  void InitializeViews() override {}
  void showMainWindow() override {}
  void hideMainWindow() override {}
  void raiseMainWindow() override {}
  bool applicationHidden() const override { return false; }
  Error openDocument(const QString&, const DocumentPayload&, quint64*) override {
    ++opened;
    return {};
  }
  QList<DocumentInfo> documents() const override { return {}; }
  void raiseDocument(quint64) override {}
  void searchDocument(quint64) override {}
  void closeDocument(quint64) override {}
};

// The wall time until a window's picture holds a dark pixel.
double firstPaintMs(const std::function<QWidget*()>& make) {
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    QElapsedTimer timer;
    timer.start();
    QWidget* w = make();
    w->show();
    waitFor([&] { return painted(w); });
    t.push_back(timer.nsecsElapsed() / 1e6);
    delete w;
    waitFor([] { return false; }, 50);
  }
  return median(t);
}

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  MessageDetails::installIfMissing(skylark::testing::installKeyForTesting());

  // Message window.
  {
    Pane pane;  // its facts and content serve the window's own controller
    const auto m = pane.facts->add(1, 10, 100);
    pane.content.html.insert(1, QStringLiteral("<p>Hello</p>"));
    auto rows = std::make_shared<SimpleRows>();
    rows->heights = {40};
    const double anchor = firstPaintMs([&] {
      auto* w = new KWindow(QRectF(0, 0, 760, 720));
      auto* scroll = new KScrollView(QRectF(0, 0, 760, 720));
      auto* table = new KTableView(QRectF(0, 0, 760, 720));
      table->setDataSource(rows);
      table->setDelegate(rows);
      scroll->setDocumentView(table);
      w->contentView()->addSubview(scroll);
      table->reloadData();
      return w;
    });
    // A window is opened for the message the reading pane shows (a double click or Return on
    // its row in the list).
    pane.show(m);
    const double window = firstPaintMs([&] {
      BodyLayoutController::Ports ports = pane.controller->ports();
      auto* w = new MessageWindow(m, false, BodyLayoutController::create(ports, false));
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      return w;
    });
    // And for a message no conversation of the process has loaded: its header waits for the load.
    qint64 next = 1000;
    const double cold = firstPaintMs([&] {
      ++next;
      const auto other = pane.facts->add(next, next, 100);
      BodyLayoutController::Ports ports = pane.controller->ports();
      auto* w = new MessageWindow(other, false, BodyLayoutController::create(ports, false));
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      return w;
    });
    std::printf("anchor_bare_window_ms: %.2f\n", anchor);
    std::printf("window_open_ms: %.2f\n", window);
    std::printf("window_open_ratio: %.2f (limit 2)\n", window / anchor);
    std::printf("window_open_unloaded_ms: %.2f (a message not loaded before)\n", cold);
  }

  // A 10-MB source.
  {
    QByteArray source;
    const QByteArray line = "X-Line: the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\r\n";
    while (source.size() < 10 * 1024 * 1024) source += line;
    const QString text = QString::fromUtf8(source);
    std::vector<double> anchors, shows;
    for (int i = 0; i < 3; ++i) {
      QPlainTextEdit plain;
      plain.setReadOnly(true);
      plain.setUndoRedoEnabled(false);
      const double a0 = threadCpuSeconds();
      plain.setPlainText(text);
      anchors.push_back(threadCpuSeconds() - a0);

      const double s0 = threadCpuSeconds();
      auto* w = new SourceWindow(LightModel::init(), [source] {
        return RawSource::resolve(RawSource::Server::None, [source] { return std::optional<QByteArray>(source); }, {});
      }, ConcurrentQueue::global(QueuePriority::Background));
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      bool shown = false;
      QObject::connect(w, &SourceWindow::sourceShown, [&] { shown = true; });
      waitFor([&] { return shown; }, 60000);
      shows.push_back(threadCpuSeconds() - s0);
      delete w;
    }
    std::printf("anchor_set_plain_text_ms: %.1f\n", best(anchors) * 1e3);
    std::printf("source_10m_main_ms: %.1f\n", best(shows) * 1e3);
    std::printf("source_10m_ratio: %.2f (limit 1.2)\n", best(shows) / best(anchors));
  }

  // winmail.dat.
  {
    const QByteArray tnef = tnefWithFile(5 * 1024 * 1024);
    const double anchor = bestThreadSeconds(5, [&] {
      QByteArray copy = tnef;
      TNEFStruct s;
      TNEFInitialize(&s);
      TNEFParseMemory(reinterpret_cast<BYTE*>(copy.data()), copy.size(), &s);
      TNEFFree(&s);
    });
    std::size_t files = 0;
    const double reader = bestThreadSeconds(5, [&] {
      const auto m = TnefReader::read(tnef);
      files = m ? std::size_t(m->fileItems.size()) : 0;
    });
    std::printf("anchor_tnef_parse_ms: %.2f\n", anchor * 1e3);
    std::printf("tnef_reader_ms: %.2f (files %zu)\n", reader * 1e3, files);
    std::printf("tnef_ratio: %.2f (limit 2)\n", reader / anchor);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("winmail.dat"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(tnef);
    f.close();
    auto windows = std::make_shared<NoWindows>();
    AttachmentCommandPorts ports;
    ports.windows = windows;
    AttachmentCommands commands(ports);
    AttachmentPtr dat = AttachmentModel::init();
    dat->setPath(path);
    std::vector<double> shares;
    for (int i = 0; i < 3; ++i) {
      bool done = false, shown = false;
      const double main0 = threadCpuSeconds(), all0 = processCpuSeconds();
      commands.ShowDatFile(dat, [&](bool ok) {
        shown = ok;
        done = true;
      });
      // The main thread stays free meanwhile: it only waits for events.
      waitFor([&] { return done; }, 60000);
      const double main = threadCpuSeconds() - main0, all = processCpuSeconds() - all0;
      if (shown) shares.push_back(main / all);
    }
    if (shares.empty()) {
      std::printf("dat_main_share: failed (the message was not shown)\n");
    } else {
      std::printf("dat_main_share: %.3f (limit 0.05)\n", best(shares));
    }
  }
  return 0;
}
