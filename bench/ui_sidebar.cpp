// The sidebar's figures: drop validation over a 5,000-row table, the text-input test, a layout
// pass of the folder column, reloads of the standard and lower sections, a burst of 5,000 count
// changes through the router (main-thread time and repaints per visible cell), one Sending cell
// drawn, the account bar rebuilt with 20 accounts and one badge update.
// Anchors in the same run: a reload of a plain 8-row table with simple cells, and one paint of a
// plain cell. Times are the thread's CPU time, best of 9 runs unless said otherwise.
#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include "../tests/ui/sidebar/SidebarTestSupport.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/SidebarDrop.h"

using namespace skylark;

namespace {

qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double bestNs(int runs, const std::function<void()>& prepare, const std::function<void()>& fn, int inner = 1) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const qint64 start = cpuNs();
    for (int k = 0; k < inner; ++k) fn();
    best = std::min(best, double(cpuNs() - start) / inner);
  }
  return best;
}

class PlainCell : public KView {
 public:
  PlainCell() { setViewId(QStringLiteral("p")); }
  QString text;
  void drawRect(KCanvas& canvas, const QRectF&) override { canvas.drawText(KTextCell(text), bounds().adjusted(10, 2, -4, -2)); }
};

class PlainRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  qint64 numberOfRowsInTableView(KTableView&) override { return 8; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<PlainCell*>(table.makeViewWithIdentifier(QStringLiteral("p")));
    if (!cell) cell = new PlainCell;
    cell->text = QStringLiteral("Folder %1").arg(row);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return 24; }
};

QList<SidebarAccount> accounts(int n) {
  QList<SidebarAccount> out;
  for (int i = 1; i <= n; ++i) {
    SidebarAccount a = testing::accountOf(i, QStringLiteral("Account %1").arg(i));
    a.badge = QString::number(i * 7);
    a.standard[1].unread = a.badge;
    out << a;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });

  // ---- anchors
  {
    auto rows = std::make_shared<PlainRows>();
    KScrollView viewport(QRectF(0, 0, 220, 200));
    auto* table = new KTableView(QRectF(0, 0, 220, 200));
    table->setDataSource(rows);
    table->setDelegate(rows);
    viewport.setDocumentView(table);
    viewport.show();
    QApplication::processEvents();
    std::printf("anchor_plain_reload_8_us: %.1f\n", bestNs(9, nullptr, [&] { table->reloadData(); }, 20) / 1e3);
    PlainCell cell;
    cell.setFrame(QRectF(0, 0, 220, 18));
    cell.text = QStringLiteral("Sending");
    QImage image(220, 18, QImage::Format_ARGB32_Premultiplied);
    std::printf("anchor_plain_cell_draw_us: %.1f\n", bestNs(9, nullptr, [&] {
                  QPainter p(&image);
                  cell.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
                }, 50) / 1e3);
  }

  testing::SidebarFixture f(accounts(2));
  FolderView column(QRectF(0, 0, 220, 900));
  AccountLeftView bar(QRectF(0, 0, 78, 900));
  column.attach(f.sidebar.get());
  bar.attach(f.sidebar.get());
  f.sidebar->reloadAll(true);
  column.show();
  bar.show();
  QApplication::processEvents();
  auto& standard = *f.sidebar->standardFolderLayoutControllerx();
  auto& lower = *f.sidebar->downFolderLayoutControllerx();

  // ---- drop validation over a 5,000-row table
  {
    testing::SidebarFixture big(accounts(1));
    KScrollView viewport(QRectF(0, 0, 220, 900));
    auto* table = new KTableView(QRectF(0, 0, 220, 900));
    table->setRowHeight(24);
    viewport.setDocumentView(table);
    auto& c = *big.sidebar->standardFolderLayoutControllerx();
    c.AssignTable(table);
    QList<SidebarFolder> rows;
    for (int i = 0; i < 5000; ++i) rows << testing::folderOf(1, 1000 + i, QStringLiteral("Folder %1").arg(i));
    c.setData(rows);
    viewport.show();
    QApplication::processEvents();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("m.eml")));
    file.open(QIODevice::WriteOnly);
    file.write("Subject: x\r\n\r\n");
    file.close();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(dir.filePath("n.txt"))});
    QMimeData messages;
    QList<DraggedMessage> hundred;
    for (int i = 1; i <= 100; ++i) hundred << DraggedMessage{i, 1, false};
    messages.setData(SidebarDrop::messagesType(), SidebarDrop::encodeMessages(hundred));
    QObject own;
    int flip = 0;
    const double eventNs = bestNs(9, nullptr, [&] {
      const QPoint at(100, 12 + 24 * (400 + (flip++ % 20)));
      QDragEnterEvent e(at - QPoint(0, int(viewport.contentView()->boundsOrigin().y())), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(table, &e);
    }, 50);
    KDraggingInfo info;
    info.data = &messages;
    info.source = &own;
    const double messagesNs = bestNs(9, nullptr, [&] { c.validateDrop(*table, info, 2500, KTableViewDropOperation::On); }, 50);
    std::printf("drop_validate_us: %.1f (files through the table's drag-move %.1f, 100 own messages %.1f; target <= 200)\n",
                std::max(eventNs, messagesNs) / 1e3, eventNs / 1e3, messagesNs / 1e3);
  }

  // ---- the text-input test
  {
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    QApplication::processEvents();
    bool yes = false;
    const double ns = bestNs(9, nullptr, [&] { yes = KFocus::isTextInput(); }, 1000);
    std::printf("text_input_test_us: %.2f (answer %s; target <= 20)\n", ns / 1e3, yes ? "yes" : "NO");
  }

  // ---- layout and reloads
  std::printf("column_layout_us: %.1f (target <= 300)\n", bestNs(9, nullptr, [&] { column.layoutCustom(); }, 20) / 1e3);
  std::printf("standard_reload_ms: %.4f (%lld rows; target <= 1)\n", bestNs(9, nullptr, [&] { standard.RefreshDataFolder(); }, 20) / 1e6,
              (long long)standard.GetArray().size());
  std::printf("lower_reload_ms: %.4f (%lld rows; target <= 1)\n", bestNs(9, nullptr, [&] { lower.RefreshDataFolder(); }, 20) / 1e6,
              (long long)lower.GetArray().size());

  // ---- a burst of 5,000 count changes, posted and delivered on the main thread
  {
    const auto repaintsBefore = standard.cellRepaints() + lower.cellRepaints();
    int round = 0;
    const double ns = bestNs(9, nullptr, [&] {
      ++round;
      for (int i = 0; i < 5000; ++i) {
        const qint64 code = (i % 17 == 0) ? (i % 2 ? 1 : 11) : 0;
        const FolderKey key = code ? testing::folderKey(1, code) : FolderKey{1, 900000 + i, false};
        f.sidebar->folderCountsChanged(key, QString::number(round * 10000 + i), QString::number(i));
      }
      f.sidebar->counts().flush();
    });
    const auto repaints = standard.cellRepaints() + lower.cellRepaints() - repaintsBefore;
    std::printf("unread_burst_5000_main_ms: %.3f (visible cells repainted %llu times over 9 bursts: at most once a burst each; target <= 20)\n",
                ns / 1e6, (unsigned long long)repaints);
  }

  // ---- one Sending cell drawn
  {
    f.logic->sending[1] = 3;
    f.sidebar->sendingChanged();
    FolderDownCellView cell(*f.sidebar);
    cell.setFrame(QRectF(0, 0, 220, 18));
    cell.setFolder(*lower.FolderForRow(lower.RowForFolder(testing::folderKey(1, 52))));
    QImage image(220, 18, QImage::Format_ARGB32_Premultiplied);
    const double ns = bestNs(9, nullptr, [&] {
      QPainter p(&image);
      cell.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }, 50);
    std::printf("sending_cell_draw_us: %.1f (target <= 20; no store call)\n", ns / 1e3);
  }

  // ---- the account bar with 20 accounts
  {
    testing::SidebarFixture twenty(accounts(20));
    AccountLeftView bar20(QRectF(0, 0, 78, 900));
    bar20.attach(twenty.sidebar.get());
    bar20.show();
    QApplication::processEvents();
    const auto scalings = bar20.pictureScalings();
    const double rebuildNs = bestNs(9, [&] { QApplication::processEvents(); }, [&] { bar20.RefreshAccountViews(); });
    std::printf("account_bar_rebuild_20_ms: %.3f (pictures scaled again: %llu; target <= 5)\n", rebuildNs / 1e6,
                (unsigned long long)(bar20.pictureScalings() - scalings));
    int n = 0;
    const double updateNs = bestNs(9, nullptr, [&] {
      twenty.sidebar->folderCountsChanged(testing::folderKey(7, 1), QString::number(++n), QString::number(n + 5));
      twenty.sidebar->counts().flush();
    }, 100);
    std::printf("account_bar_count_update_us: %.1f (target <= 100)\n", updateNs / 1e3);
  }
  return 0;
}
