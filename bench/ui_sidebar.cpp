// The sidebar's figures: drop validation over a 5,000-row table, the text-input test, a layout
// pass of the folder column, reloads of the standard and lower sections, a burst of 5,000 count
// changes through the router (main-thread time and repaints per visible cell), one Sending cell
// drawn, the account bar rebuilt with 20 accounts and one badge update; and the folder tree on
// `tree5000` (one account, 100 top-level folders x 7 children x 6 grandchildren, 500 rows open) and
// its All Accounts form (20 accounts x 250 folders): flatten, build, apply, a search keystroke,
// scrolling, a drag auto-scroll step, one cell, and the expanded-state writes under continuous
// toggling.
// Anchors in the same run: a reload of a plain 8-row table with simple cells, and one paint of a
// plain cell. Times are the thread's CPU time, best of 9 runs unless said otherwise.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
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
#include "platform/ui/KOutlineView.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderCells.h"
#include "accounts/ProfileIcons.h"
#include "platform/ui/StyleMenus.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderManageView.h"
#include "ui/sidebar/FolderTree.h"
#include "ui/sidebar/FolderTreeCells.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/SidebarDrop.h"
#include "ui/sidebar/FolderTableSource.h"
#include "ui/sidebar/FolderOutlineSource.h"

using namespace skylark;

namespace {

// Counts nanoseconds of CPU time used by the calling thread alone, so time spent asleep or work
// done on other threads doesn't show in a figure. The seconds are widened to 64 bits before the
// multiplication.
qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Keeps the fastest run, since interruptions can only add time. `prepare` may be null and runs
// before the clock is read, so whatever it does stays out of the figure. `inner` repeats `fn`
// between two clock readings and divides the total: with 20 repeats taking 50,000 ns together, the
// run counts as 2,500 ns. Use it where one call is too short to time alone. `runs` must be at
// least 1, or the 1e30 start value comes back.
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

// The cheapest cell that still draws text, used as the yardstick for the real cells. The
// identifier set in the constructor must stay equal to the one PlainRows and PlainTree pass to
// makeViewWithIdentifier, or they would ask for cells under a different name from the one these
// carry.
class PlainCell : public KView {
 public:
  PlainCell() { setViewId(QStringLiteral("p")); }
  QString text;
  void drawRect(KCanvas& canvas, const QRectF&) override { canvas.drawText(KTextCell(text), bounds().adjusted(10, 2, -4, -2)); }
};

class PlainRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  qint64 numberOfRowsInTableView(KTableView&) override { return 8; }
  // Asks the table for a cell to reuse and makes a new one when it gets null. The cast relies on
  // PlainCell being the type behind the identifier "p" in this table. The text is set in both
  // cases, because a reused cell still holds the text of its earlier row.
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<PlainCell*>(table.makeViewWithIdentifier(QStringLiteral("p")));
    if (!cell) cell = new PlainCell;
    cell->text = QStringLiteral("Folder %1").arg(row);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return 24; }
};

// Makes n accounts numbered from 1, with a different badge for each: account 3 gets "21", account
// 20 gets "140". The same text goes into entry 1 of the account's standard folders, so that list
// must already hold at least two entries when accountOf returns.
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

// One account's folders: `top` top-level folders x `kids` children x `grand` grandchildren.
TreeAccount treeAccount(qint64 id, int top, int kids, int grand) {
  TreeAccount a;
  a.id = id;
  a.userName = QStringLiteral("user%1@example.org").arg(id);
  // Folder ids start just above id x 100,000, so accounts don't share ids as long as one holds
  // fewer than 100,000 folders: account 2 begins at 200001.
  qint64 row = id * 100000;
  // Appends one folder and returns its id, which the loops below pass on as the parent of the next
  // level; parent 0 stands for the top level. The id is advanced first, so key, position and
  // unread text all use the new value. One folder in five gets an unread text: id 100005 gets
  // "95", the remainder by 97, while 100006 gets none.
  auto add = [&](const QString& path, qint64 parent, qint64 code = 0) {
    TreeFolder f;
    f.key = FolderKey{id, ++row, false};
    f.code = code;
    f.path = path;
    f.name = path.section('/', -1);
    f.parent = parent;
    f.position = row;
    f.unread = (row % 5 == 0) ? QString::number(row % 97) : QString();
    a.folders << f;
    return f.key.folder;
  };
  // Parents are added before their children, because a child needs the id its parent was given.
  // The total is top x (1 + kids x (1 + grand)): 100, 7 and 6 make 100 + 700 + 4,200 = 5,000
  // folders. With grand at 0, the inner loop adds nothing.
  for (int t = 0; t < top; ++t) {
    const QString tp = QStringLiteral("Folder %1").arg(t, 3, 10, QLatin1Char('0'));
    const qint64 tr = add(tp, 0);
    for (int k = 0; k < kids; ++k) {
      const QString kp = tp + QStringLiteral("/Child %1").arg(k);
      const qint64 kr = add(kp, tr);
      for (int g = 0; g < grand; ++g) add(kp + QStringLiteral("/Leaf %1").arg(g), kr);
    }
  }
  return a;
}

// The 500 rows of tree5000 that are open: the 100 top-level folders and four children of each.
QSet<KOutlineKey> open500(const TreeAccount& a) {
  QSet<KOutlineKey> open;
  for (const TreeFolder& f : a.folders) {
    // Depth is the number of slashes in the path: "Folder 007" is 0 and "Folder 007/Child 3" is 1.
    const int depth = int(f.path.count('/'));
    // Compares the last character of the name, so Child 0 to Child 3 pass and Child 4 to Child 6
    // do not. This picks the first four children only while child numbers have a single digit. The
    // sum is 100 + 100 x 4 = 500 keys.
    if (depth == 0 || (depth == 1 && f.name.back() < QLatin1Char('4'))) open.insert(FolderOutlineSource::outlineKey(f.key));
  }
  return open;
}

// Cells that only draw their text, for the outline's own figures.
class PlainTree : public KOutlineDataSource {
 public:
  // Must be set before the outline is given this source, since the methods below read it without a
  // null check. They also use the result of node() directly, so the keys passed in have to come
  // from this same snapshot.
  std::shared_ptr<const TreeSnapshot> tree;
  qint64 childCount(KOutlineView&, const KOutlineKey& k) override {
    // A null key means the invisible root, whose children are the top-level folders.
    if (k.isNull()) return qint64(tree->top.size());
    return qint64(tree->node(FolderOutlineSource::folderKey(k))->children.size());
  }
  KOutlineKey child(KOutlineView&, const KOutlineKey& k, qint64 i) override {
    // Both lists hold positions in `nodes`, not keys, so the position found here is turned into an
    // outline key on the next line.
    const qint32 n = k.isNull() ? tree->top[size_t(i)] : tree->node(FolderOutlineSource::folderKey(k))->children[size_t(i)];
    return FolderOutlineSource::outlineKey(tree->nodes[size_t(n)].key);
  }
  KView* viewForItem(KOutlineView& o, const KOutlineKey& k, qint64) override {
    auto* cell = static_cast<PlainCell*>(o.makeViewWithIdentifier(QStringLiteral("p")));
    if (!cell) cell = new PlainCell;
    cell->text = tree->node(FolderOutlineSource::folderKey(k))->name;
    return cell;
  }
};

// Takes a copy, so the caller's order of samples survives the sort. The index is the size x 0.95,
// cut down to a whole number: 200 samples give index 190, the 191st smallest. The cap keeps the
// index inside the list, and an empty list gives 0.
double percentile95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

// Scrolls the outline from the top a row and a half a frame (2,000 frames at most), each frame
// tiled and the whole view painted (more than the screen's copy and strip); the 95th percentile
// of the frames' CPU time, in ms.
double scrollFrameP95(KScrollView& scroll, KOutlineView& outline) {
  QImage image(scroll.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames;
  // The offset at which the bottom of the last row meets the bottom of the view. If the rows
  // already fit, this is zero or less, no frame is run and the result is 0.
  const double end = outline.rectOfRow(outline.numberOfRows() - 1).bottom() - scroll.height();
  // A step of 33 points is one and a half rows of 22. For 5,000 such rows, `end` is 110,000 - 600
  // = 109,400 points, so the cap of 2,000 frames ends the run first, at 65,967 points.
  for (double y = 0; y < end && frames.size() < 2000; y += 33) {
    const qint64 start = cpuNs();
    scroll.contentView()->scrollToPoint(QPointF(0, y));
    QCoreApplication::sendPostedEvents();  // the scroll's copy and the tiling that comes with it
    QPainter p(&image);
    scroll.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    frames.push_back(double(cpuNs() - start) / 1e6);
  }
  return percentile95(frames);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication is made, because Qt picks its platform plugin there. A
  // platform already chosen in the environment is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  // Reports the pointer far outside the windows opened here, so the place of the real mouse can't
  // change what is measured.
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });

  // ---- anchors
  {
    // One object serves as both data source and delegate, so the same pointer is handed to the
    // table twice below.
    auto rows = std::make_shared<PlainRows>();
    KScrollView viewport(QRectF(0, 0, 220, 200));
    auto* table = new KTableView(QRectF(0, 0, 220, 200));
    table->setDataSource(rows);
    table->setDelegate(rows);
    viewport.setDocumentView(table);
    viewport.show();
    // Lets the events of the first showing run now, so they aren't charged to the first timed
    // reload.
    QApplication::processEvents();
    std::printf("anchor_plain_reload_8_us: %.1f\n", bestNs(9, nullptr, [&] { table->reloadData(); }, 20) / 1e3);
    PlainCell cell;
    // Same size and same text as the Sending cell measured further down, which makes the two
    // drawing times comparable.
    cell.setFrame(QRectF(0, 0, 220, 18));
    cell.text = QStringLiteral("Sending");
    QImage image(220, 18, QImage::Format_ARGB32_Premultiplied);
    std::printf("anchor_plain_cell_draw_us: %.1f\n", bestNs(9, nullptr, [&] {
                  QPainter p(&image);
                  cell.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
                }, 50) / 1e3);
  }

  // This fixture, with its two accounts, is shared by the layout, reload, burst and Sending
  // sections, so a change one of them makes is still there for the next. `standard` and `lower`
  // below refer to controllers reached through its sidebar and are used until the Sending section
  // ends.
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
    FolderTableSource::attach(c, table);
    QList<SidebarFolder> rows;
    // Folder ids run from 1000 to 5999, all in account 1.
    for (int i = 0; i < 5000; ++i) rows << testing::folderOf(1, 1000 + i, QStringLiteral("Folder %1").arg(i));
    c.setData(rows);
    viewport.show();
    QApplication::processEvents();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("m.eml")));
    // One of the two dragged files really exists, with a small mail header in it, and is closed
    // before use so its bytes are written out. The other, n.txt, is a path with no file made for
    // it.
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
      // Aims at the middle of a row: 12 + 24 x 400 = 9,612 is the centre of row 400. The 24 must
      // match the row height set above. The flip moves through rows 400 to 419, so consecutive
      // events never name the same row.
      const QPoint at(100, 12 + 24 * (400 + (flip++ % 20)));
      QDragEnterEvent e(at - QPoint(0, int(viewport.contentView()->boundsOrigin().y())), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(table, &e);
    }, 50);
    KDraggingInfo info;
    info.data = &messages;
    info.source = &own;
    // Calls the controller directly, without an event, so this figure holds the check itself and
    // not the table's handling of a drag. Row 2500 is in the middle of the list. The line printed
    // below leads with the slower of the two cases.
    const double messagesNs = bestNs(9, nullptr, [&] { c.validateDrop(info, 2500, KTableViewDropOperation::On); }, 50);
    std::printf("drop_validate_us: %.1f (files through the table's drag-move %.1f, 100 own messages %.1f; target <= 200)\n",
                std::max(eventNs, messagesNs) / 1e3, eventNs / 1e3, messagesNs / 1e3);
  }

  // ---- the text-input test
  {
    QLineEdit edit;
    edit.show();
    // The edit field has to hold the focus for the test to answer yes. The answer is printed
    // beside the time, so a run in which focus was not gained can be told from a real measurement.
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    QApplication::processEvents();
    bool yes = false;
    const double ns = bestNs(9, nullptr, [&] { yes = KFocus::isTextInput(); }, 1000);
    std::printf("text_input_test_us: %.2f (answer %s; target <= 20)\n", ns / 1e3, yes ? "yes" : "NO");
  }

  // ---- layout and reloads
  std::printf("column_layout_us: %.1f (target <= 300)\n", bestNs(9, nullptr, [&] { column.layoutCustom(); }, 20) / 1e3);
  // The row count goes out with the time, since a reload of few or no rows would look fast for the
  // wrong reason.
  std::printf("standard_reload_ms: %.4f (%lld rows; target <= 1)\n", bestNs(9, nullptr, [&] { standard.RefreshDataFolder(); }, 20) / 1e6,
              (long long)standard.GetArray().size());
  std::printf("lower_reload_ms: %.4f (%lld rows; target <= 1)\n", bestNs(9, nullptr, [&] { lower.RefreshDataFolder(); }, 20) / 1e6,
              (long long)lower.GetArray().size());

  // ---- a burst of 5,000 count changes, posted and delivered on the main thread
  {
    // Read before the bursts and subtracted afterwards, because the counters already include the
    // repaints of the sections above.
    const auto repaintsBefore = standard.cellRepaints() + lower.cellRepaints();
    int round = 0;
    const double ns = bestNs(9, nullptr, [&] {
      // Gives every burst new unread texts: i = 17 is "10017" in the first burst and "20017" in
      // the second. As i stays below 10,000, no text returns in a later burst, so a change can't
      // be dropped as already known.
      ++round;
      for (int i = 0; i < 5000; ++i) {
        // One change in 17 is for a standard folder: i = 17 picks code 1 and i = 34 picks code 11,
        // 295 changes in all. The other 4,705 carry ids from 900001 upwards, a different one for
        // each i.
        const qint64 code = (i % 17 == 0) ? (i % 2 ? 1 : 11) : 0;
        const FolderKey key = code ? testing::folderKey(1, code) : FolderKey{1, 900000 + i, false};
        f.sidebar->folderCountsChanged(key, QString::number(round * 10000 + i), QString::number(i));
      }
      // Delivers the collected counts inside the timed block. Without it, the figure would cover
      // the posting alone.
      f.sidebar->counts().flush();
    });
    const auto repaints = standard.cellRepaints() + lower.cellRepaints() - repaintsBefore;
    std::printf("unread_burst_5000_main_ms: %.3f (visible cells repainted %llu times over 9 bursts: at most once a burst each; target <= 20)\n",
                ns / 1e6, (unsigned long long)repaints);
  }

  // ---- one Sending cell drawn
  {
    // The number waiting is set first and announced afterwards, so that whoever reads it on the
    // announcement finds 3.
    f.logic->sending[1] = 3;
    f.sidebar->sendingChanged();
    FolderDownCellView cell(*f.sidebar);
    cell.setFrame(QRectF(0, 0, 220, 18));
    // Both lookups are used without a check, so the lower section must contain the folder with
    // code 52 of account 1.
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
    // Taken after the first showing, so the difference printed below counts the scalings done
    // during the rebuilds alone.
    const auto scalings = bar20.pictureScalings();
    // Handles waiting events before each run, outside the timing, so one rebuild doesn't pay for
    // what the previous one posted.
    const double rebuildNs = bestNs(9, [&] { QApplication::processEvents(); }, [&] { bar20.RefreshAccountViews(); });
    std::printf("account_bar_rebuild_20_ms: %.3f (pictures scaled again: %llu; target <= 5)\n", rebuildNs / 1e6,
                (unsigned long long)(bar20.pictureScalings() - scalings));
    int n = 0;
    // `n` keeps growing over all 900 calls, so an update never repeats the numbers before it:
    // first 1 and 6, then 2 and 7. The flush brings the delivery into the measured time.
    const double updateNs = bestNs(9, nullptr, [&] {
      twenty.sidebar->folderCountsChanged(testing::folderKey(7, 1), QString::number(n + 1), QString::number(n + 6));
      ++n;
      twenty.sidebar->counts().flush();
    }, 100);
    std::printf("account_bar_count_update_us: %.1f (target <= 100)\n", updateNs / 1e3);
  }

  // ---- the folder tree
  {
    const TreeAccount big = treeAccount(1, 100, 7, 6);
    QList<TreeAccount> twenty;
    for (int i = 1; i <= 20; ++i) {
      // 25 x (1 + 9) = 250 ordinary folders for each account, to which the loop below adds three
      // with codes.
      TreeAccount a = treeAccount(i, 25, 9, 0);
      for (qint64 code : {qint64(1), qint64(9), qint64(6)}) {
        TreeFolder f;
        // Placed at 90,000 and up within the account's range, clear of the ordinary ids: account 3
        // uses 300001 to 300250 for those, and 390001, 390006 and 390009 here.
        f.key = FolderKey{i, i * 100000 + 90000 + code, false};
        f.code = code;
        f.path = f.name = code == 1 ? QStringLiteral("INBOX") : code == 9 ? QStringLiteral("Archive") : QStringLiteral("All Mail");
        a.folders << f;
      }
      twenty << a;
    }
    std::shared_ptr<const TreeSnapshot> snapshot;
    // The snapshot of the last run is kept and serves as the data of the outline, drag and scroll
    // sections below.
    const double buildNs = bestNs(9, nullptr, [&] { snapshot = buildFolderTree({big}, {}); });
    TreeOptions all;
    all.allAccounts = true;
    std::shared_ptr<const TreeSnapshot> allSnapshot;
    const double buildAllNs = bestNs(9, nullptr, [&] { allSnapshot = buildFolderTree(twenty, all); });
    std::printf("tree_build_5000_ms: %.2f (%zu nodes; All Accounts 20 x 250: %.2f, %zu nodes; target <= 30 each)\n", buildNs / 1e6,
                snapshot->nodes.size(), buildAllNs / 1e6, allSnapshot->nodes.size());

    // The outline alone, with plain cells.
    auto plain = std::make_shared<PlainTree>();
    plain->tree = snapshot;
    KScrollView scroll(QRectF(0, 0, 220, 600));
    auto* outline = new KOutlineView(QRectF(0, 0, 220, 600));
    outline->setRowHeight(22);
    scroll.setDocumentView(outline);
    outline->setOutlineDataSource(plain);
    scroll.show();
    QApplication::processEvents();
    const QSet<KOutlineKey> open = open500(big);
    // Going by the folders alone, this shows 100 top-level rows, their 700 children and the 6
    // leaves of each of the 400 open children: 3,200 rows.
    outline->setExpandedItems(open);
    const double flattenNs = bestNs(9, nullptr, [&] { outline->reloadOutline(); });
    std::printf("outline_flatten_5000_ms: %.3f (%lld rows shown, %lld open; target <= 3)\n", flattenNs / 1e6,
                (long long)outline->numberOfRows(), (long long)open.size());
    // Gathers the nodes that have children. Leaves are passed over, as there is nothing in them to
    // open.
    QSet<KOutlineKey> every;
    for (const TreeNode& n : snapshot->nodes)
      if (!n.children.empty()) every.insert(FolderOutlineSource::outlineKey(n.key));
    outline->setExpandedItems(every);
    QApplication::processEvents();
    const double plainScroll = scrollFrameP95(scroll, *outline);
    const qint64 plainRows = outline->numberOfRows();

    // The controller with the real cells.
    QTemporaryDir dir;
    auto logic = std::make_shared<testing::FakeSidebarLogic>();
    logic->accountList = {testing::accountOf(1, QStringLiteral("Alice"))};
    logic->selectedAccount = 1;
    logic->trees[1] = {big};
    logic->statePath = dir.filePath(QStringLiteral("ol.json"));
    auto sidebar = std::make_unique<Sidebar>(logic);
    logic->sidebar = sidebar.get();
    auto& tree = *sidebar->folderLayoutTreeControllerx();
    KScrollView realScroll(QRectF(0, 0, 220, 600));
    auto* realOutline = new KOutlineView(QRectF(0, 0, 220, 600));
    realScroll.setDocumentView(realOutline);
    FolderOutlineSource::attach(tree, realOutline);
    tree.RefreshDataFolder();
    // Waits for the tree asked for on the line above, so the outline is filled before it is shown
    // and before anything is timed.
    tree.waitForBuilds();
    realScroll.show();
    QApplication::processEvents();
    // Records the 500 open folders under account 1 in the controller's own state, and not in the
    // outline, so that the applies below have them to re-open.
    for (const KOutlineKey& k : open) tree.expandedState().setExpanded(1, FolderOutlineSource::folderKey(k), true);
    std::shared_ptr<const TreeSnapshot> next;
    // A fresh snapshot with the same contents is built before each run, outside the timing, so
    // every apply gets a new object and not the one already showing.
    const double applyNs = bestNs(9, [&] { next = buildFolderTree({big}, {}); }, [&] { tree.apply(next, 1); });
    std::printf("tree_apply_5000_ms: %.3f (%lld rows shown, %lld re-opened by key; target <= 8)\n", applyNs / 1e6,
                (long long)realOutline->numberOfRows(), (long long)realOutline->expandedItems().size());

    {
      // A folder dragged onto a folder two levels down: the proposal, the own-drag check, the
      // descendant walk and the plan, as every drag move over the outline asks.
      QWidget source;
      // Finds the first row at level 2. It stays at -1 if there is none, and the location below
      // then falls back to row 0.
      qint64 deep = -1;
      for (qint64 r = 0; r < realOutline->numberOfRows() && deep < 0; ++r)
        if (realOutline->levelForRow(r) == 2) deep = r;
      // The dragged folder is the first child of the second top-level folder, while the target is
      // the first level-2 row. With the first top-level folder open, that row lies under it, so
      // the folder isn't being dropped into itself.
      const TreeNode& second = snapshot->nodes[size_t(snapshot->top[1])];
      const FolderKey dragged = snapshot->nodes[size_t(second.children[0])].key;
      QMimeData data;
      data.setData(FolderLayoutTreeController::foldersType(), FolderLayoutTreeController::encodeFolder(dragged));
      KDraggingInfo info;
      info.data = &data;
      info.source = &source;
      info.sourceOperations = Qt::MoveAction;
      info.location = realOutline->rectOfRow(std::max<qint64>(deep, 0)).center();
      Qt::DropAction action = Qt::IgnoreAction;
      // The resulting action is kept and printed, because a refusal may end early and its time
      // would not stand for a full check.
      const double validateNs = bestNs(9, nullptr, [&] { action = realOutline->validateDropAt(info); }, 20);
      std::printf("drop_validate_us (outline): %.1f (a folder onto a level-2 row of tree5000: %s; target <= 200)\n", validateNs / 1e3,
                  action == Qt::MoveAction ? "move" : "REFUSED");
      // Accepting it: the main thread's part, the server's answer excluded (it is answered
      // between the runs, outside the timing).
      bool accepted = false;
      // Answers and forgets the moves of the previous run before the clock starts. The list
      // therefore holds the last run's requests alone when its size is printed.
      const double moveNs = bestNs(9, [&] {
        for (auto& [move, done] : logic->pendingMoves) done(QString());
        logic->pendingMoves.clear();
      }, [&] { accepted = realOutline->acceptDropAt(info); });
      std::printf("folder_move_main_ms: %.4f (accepted %s, server calls asked %lld; target <= 2)\n", moveNs / 1e6,
                  accepted ? "yes" : "NO", (long long)logic->pendingMoves.size());
      // The last run's moves are still unanswered here. They are completed and any builds waited
      // for, so that work doesn't run into the sections that follow.
      for (auto& [move, done] : logic->pendingMoves) done(QString());
      logic->pendingMoves.clear();
      tree.waitForBuilds();
    }

    TreeOptions searching;
    int keystroke = 0;
    std::shared_ptr<const TreeSnapshot> found;
    const QStringList typed = {QStringLiteral("c"), QStringLiteral("ch"), QStringLiteral("chi"), QStringLiteral("chil")};
    // Nine runs go through the four texts in turn, and the best time is the quickest among them.
    // The ninth run has index 8, and 8 % 4 = 0, so `found` ends as the result for "c", which is
    // the one applied next.
    const double searchBuildNs = bestNs(9, nullptr, [&] {
      searching.search = treeSearchText(typed[keystroke++ % typed.size()]);
      found = buildFolderTree({big}, searching);
    });
    const double searchApplyNs = bestNs(9, nullptr, [&] { tree.apply(found, 1); });
    std::printf("tree_filter_keystroke_ms: build %.2f (target <= 15), apply %.3f (target <= 4); %zu nodes found\n",
                searchBuildNs / 1e6, searchApplyNs / 1e6, found->nodes.size());

    // Puts the full tree back in place of the search result and opens all of it, so the real cells
    // are scrolled over the same rows as the plain ones.
    tree.apply(snapshot, 1);
    realOutline->setExpandedItems(every);
    QApplication::processEvents();
    const double realScrollP95 = scrollFrameP95(realScroll, *realOutline);
    std::printf("tree_scroll_frame_p95_ms: %.3f with the folder cells, %.3f with plain cells (%lld rows, all open; target <= 4)\n",
                realScrollP95, plainScroll, (long long)plainRows);

    // Drag auto-scroll near the bottom edge: one frame's step, tiled and painted.
    {
      KScheduler::shared().useManualClock();  // the frames are stepped here, not by the timer
      realScroll.contentView()->scrollToPoint(QPointF(0, 0));
      QCoreApplication::sendPostedEvents();
      // A point 2 above the bottom edge of the visible area, close enough to start the automatic
      // scrolling that the loop below steps by hand.
      realOutline->dragHoversAt(QPointF(100, realScroll.contentView()->frame().height() - 2));
      QImage image(realScroll.size(), QImage::Format_ARGB32_Premultiplied);
      std::vector<double> steps;
      // Ends before 200 steps if the outline stops scrolling by itself, so the number of steps
      // actually taken is printed with the result.
      for (int i = 0; i < 200 && realOutline->isAutoscrolling(); ++i) {
        const qint64 start = cpuNs();
        realOutline->autoscrollStep();
        QCoreApplication::sendPostedEvents();
        QPainter p(&image);
        realScroll.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        steps.push_back(double(cpuNs() - start) / 1e6);
      }
      // Read before scrolling is stopped, so it is the speed the steps ran at.
      const double speed = realOutline->autoscrollSpeed();
      realOutline->stopAutoscroll();
      KScheduler::shared().useSystemClock();
      std::printf("autoscroll_frame_ms: %.3f (95th percentile of %zu steps of %.0f points, painted; target <= 4)\n",
                  percentile95(steps), steps.size(), speed);
    }

    qint64 row = 0;
    FolderOutlineCellView cell(*sidebar);
    cell.setFrame(QRectF(0, 0, 220, 22));
    const double cellNs = bestNs(9, nullptr, [&] {
      // Jumps 37 rows each time and wraps at the end, so one cell is refilled with rows from all
      // over the tree, as in reuse: with 5,000 rows, 4,990 is followed by 27. As 37 shares no
      // factor with 5,000, the 1,800 calls would then meet 1,800 different rows.
      row = (row + 37) % realOutline->numberOfRows();
      const KOutlineKey item = realOutline->itemAtRow(row);
      cell.populate(*tree.folderRecord(row), realOutline->isGroupRow(row), realOutline->drawnLevelForRow(row),
                    realOutline->isExpandableRow(row), realOutline->isItemExpanded(item));
    }, 200);
    std::printf("tree_cell_populate_us: %.2f (target <= 50)\n", cellNs / 1e3);

    // Continuous toggling by the user for 5 seconds of a manual clock, a toggle every 10 ms.
    KScheduler::shared().useManualClock();
    const auto writesBefore = tree.expandedState().writes();
    const KOutlineKey toggled = FolderOutlineSource::outlineKey(big.folders[0].key);
    for (int i = 0; i < 500; ++i) {
      // The state is asked for each time, so the calls alternate. All folders were opened above,
      // so the first one closes the folder.
      if (realOutline->isItemExpanded(toggled))
        realOutline->collapseItem(toggled, true);
      else
        realOutline->expandItem(toggled, true);
      // Moves the manual clock after each toggle, so timers falling due run in between: 500 x 10
      // ms make the 5 seconds used in the rate.
      KScheduler::shared().advance(std::chrono::milliseconds(10));
    }
    // Counted before the clock moves on, to keep writes made during the toggling apart from those
    // that come after. With a count of 3 before, 8 now and 9 after the wait, the result is 5
    // writes, 1.00 a second, and 1 trailing.
    const auto writes = tree.expandedState().writes() - writesBefore;
    KScheduler::shared().advance(std::chrono::milliseconds(1100));
    const auto trailing = tree.expandedState().writes() - writesBefore - writes;
    KScheduler::shared().useSystemClock();
    std::printf("expanded_state_writes: %.2f a second (%llu writes during 5 s of 500 toggles, %llu after they stop; target <= 1)\n",
                double(writes) / 5.0, (unsigned long long)writes, (unsigned long long)trailing);
    // The sidebar is declared after the logic and so is destroyed first. Clearing the pointer
    // keeps the logic from holding the address of a destroyed sidebar.
    logic->sidebar = nullptr;
  }

  // ---- the folder panel: the main thread's part of Done (the checks on 2,000 folders, the
  // request handed to the account, the controls switched off), the account's work excluded.
  {
    // An account that keeps the completion function and does not call it, so Done() returns with
    // its request still open and no account work is timed.
    struct Deferred : FolderPanelAccount {
      std::function<void(bool)> pending;
      void create(const QString&, std::function<void(bool)> done) override { pending = std::move(done); }
      void rename(const QString&, const QColor&, bool, std::function<void(bool)> done) override { pending = std::move(done); }
    };
    auto account = std::make_shared<Deferred>();
    FolderPanelInput in;
    in.realAccount = true;
    in.hasParent = true;
    in.parentPath = QStringLiteral("Projects");
    // None of these paths equals "Projects/Plans", the name typed below, so no clash can cut the
    // check over the 2,000 entries short.
    for (int i = 0; i < 2000; ++i) in.existingPaths << QStringLiteral("Projects/Folder %1").arg(i);
    FolderManageView view(in, account);
    view.show();
    view.field()->setText(QStringLiteral("Plans"));
    QApplication::processEvents();
    const double doneNs = bestNs(9, [&] {
      // Nothing is pending before the first run. Later, `pending` is emptied before the old
      // function is called, so a request made from within that call would be kept and not
      // overwritten.
      if (account->pending) std::exchange(account->pending, nullptr)(false);  // refused: the panel is usable again
    }, [&] { view.Done(); });
    std::printf("folder_panel_done_main_ms: %.4f (2,000 folders checked; target <= 5)\n", doneNs / 1e6);
  }

  // ---- the profile pictures: 200 of the user's files, read and made round off the main thread
  {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("myIcons"));
    QDir().mkpath(folder);
    for (int i = 0; i < 200; ++i) {
      QImage picture(256, 256, QImage::Format_RGB32);
      picture.fill(QColor::fromHsv(i % 360, 180, 200));
      picture.save(QDir(folder).filePath(QStringLiteral("p%1.png").arg(i)), "PNG");
    }
    auto library = ProfileIconController::create(folder);
    // Set by the completion function through a reference. The loop below handles events until that
    // happens, sleeping for up to 50 ms at a time when there are none.
    bool loaded = false;
    QElapsedTimer wall;
    // Two clocks run here: elapsed time for the whole load, which happens largely away from this
    // thread, and this thread's CPU time for the call to Load alone.
    wall.start();
    const qint64 mainStart = cpuNs();
    library->Load([&] { loaded = true; });
    const double mainNs = double(cpuNs() - mainStart);
    while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    std::printf("profile_library_load_200_ms: %.1f off the main thread (%lld entries; target <= 300), main thread at start %.2f (target <= 10)\n",
                wallMs, (long long)library->content().size(), mainNs / 1e6);
    // Filled side by side, so a picture and its thumbnail have the same index in both lists.
    QList<QImage> pictures, thumbnails;
    for (const ProfileIconModel& e : library->content()) {
      pictures << e.image;
      thumbnails << e.thumbnail;
    }
    QObject target;
    // Each menu is deleted inside the timed block, so the figure covers building and destroying
    // it, and menus don't pile up over the runs.
    const double menuNs = bestNs(9, nullptr, [&] { delete ProfileIconMenu(pictures, &target, thumbnails); });
    std::printf("profile_menu_build_ms: %.3f (%lld entries; target <= 10)\n", menuNs / 1e6, (long long)pictures.size());
  }
  return 0;
}
