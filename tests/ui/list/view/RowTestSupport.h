// Rows for the list's drawing tests: Echo row contents in every state, a host that records what
// the cells ask, and a table of such rows in a scroll view, without stores or a list controller.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <vector>

#include "model/LightModel.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/view/MessageCellHost.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessageRowView.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark::rowtest {

// A plain read message with a subject, an excerpt and a date.
inline RowContent plainRow(int i = 0) {
  // This table and the subjects below are both indexed with i % 6, so each must keep six entries,
  // and i must not be negative. Rows 0 and 6 share sender, subject and avatar address, and differ
  // in time and revision.
  static const char* const senders[] = {"Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra",
                                        "Barbara Liskov", "Donald Knuth"};
  static const char* const subjects[] = {"Notes on the engine", "Compiler meeting moved to Thursday",
                                         "Re: the halting question", "Goto, considered", "Substitution, again",
                                         "Volume 4B proofs"};
  RowContent c;
  c.sender = QString::fromLatin1(senders[i % 6]);
  c.getReceiverX = QStringLiteral("Team <team@example.org>");
  // Minutes stay within 10 to 59, so they need no zero padding, and hours run from 9 to 17. Row 8
  // gives 9 + 8 and 10 + 56 % 50, "17:16".
  c.getDataStringX = QStringLiteral("%1:%2").arg(9 + i % 9).arg(10 + (i * 7) % 50);
  c.subject = QString::fromLatin1(subjects[i % 6]);
  c.excerpt = QStringLiteral("The figures for the second run are in; the table is attached below and the "
                             "summary follows the usual order of the earlier reports.");
  c.avatarAddress = QStringLiteral("person%1@example.org").arg(i % 6);
  c.revision = quint64(1000 + i);
  return c;
}

// The states of an Echo row the tests draw, by name.
inline RowContent stateRow(const QString& state) {
  // Each state changes only its own fields of row 0, so all states share its text and revision
  // 1000. A name matched by none of the tests below returns the plain row.
  RowContent c = plainRow(0);
  if (state == "unread") c.isUnreadX = true;
  if (state == "starred") c.isFolderStarred = true;
  if (state == "sending") {
    c.sendingStatus = 12;
    c.sendingProgress = 50;
  }
  if (state == "queued") c.sendingStatus = 10;
  if (state == "attachment") c.attachmentCount = 2;
  if (state == "threaded") c.threadCountx = 12;
  if (state == "placeholder") c.isFake = true;
  if (state == "replied") c.isReplied = true;
  // Hue 0.9444 is 340 degrees, at full saturation and value; the alpha of 0.12 lets the row's
  // background show through.
  if (state == "memo") c.memocolor = QColor::fromHsvF(0.9444, 1, 1, 0.12);
  if (state == "triangle") c.triangle = RowFolder{QStringLiteral("Work"), QColor(230, 120, 40)};
  if (state == "localSent") {
    c.isLocalSent = true;
    c.isLocal = true;
  }
  return c;
}

// Calls are logged as text in the order they come, "mark 3" for code 3; the message or cell
// concerned is not kept. A test sets the context and folder code directly, and the preferences are
// null.
class RecordingHost : public MessageCellHost {
 public:
  RowContext context;
  qint64 folderCode = 1;
  QStringList log;
  RowContext rowContext() const override { return context; }
  qint64 selectedFolderCode() const override { return folderCode; }
  const PreferenceModel* preferences() const override { return nullptr; }
  void markMessage(const LightModelPtr&, int code) override { log << QStringLiteral("mark %1").arg(code); }
  void showMenu(MessageCellView&, int tag) override { log << QStringLiteral("menu %1").arg(tag); }
  void cancelSend(const LightModelPtr&) override { log << QStringLiteral("cancel"); }
};

// Rows of contents shown by reused message cells.
class ContentRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  // Parallel to the records by index: add() grows both, and a row pushed here alone would have no
  // record when its cell is bound.
  std::vector<RowContent> rows;
  RecordingHost host;
  std::vector<LightModelPtr> records;
  // Grows only when the table has no cell to hand back, so a count below the number of rows shown
  // over time proves reuse.
  int cellsMade = 0;

  explicit ContentRows(int count = 0) {
    for (int i = 0; i < count; ++i) add(plainRow(i));
  }
  void add(RowContent c) {
    rows.push_back(std::move(c));
    records.push_back(LightModel::init());
  }
  qint64 numberOfRowsInTableView(KTableView&) override { return qint64(rows.size()); }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<MessageCellView*>(table.makeViewWithIdentifier(MessageCellView::kIdentifier));
    if (!cell) {
      cell = new MessageCellView(QRectF(0, 0, table.frame().width(), 86));
      ++cellsMade;
    }
    // New and reused cells alike are bound here, which replaces what a reused one showed before.
    // The cell is given the host's address, so this object has to outlive its cells.
    cell->bindContent(records[std::size_t(row)], rows[std::size_t(row)], &host);
    return cell;
  }
  KTableRowView* rowViewForRow(KTableView& table, qint64) override {
    if (KTableRowView* reused = table.dequeueRowView()) return reused;
    return new MessageRowView();
  }
  // The same 86 as the height of a new cell above; change both together.
  std::optional<double> uniformRowHeight(KTableView&) override { return 86; }
};

// A scroll view of `width` × `height` around a message table of the rows.
struct ListWindow {
  explicit ListWindow(std::shared_ptr<ContentRows> rows, QSizeF size = {380, 500})
      : source(std::move(rows)), scroll(QRectF(QPointF(0, 0), size)) {
    // Puts the pointer far outside the window, so the real mouse cannot hover a row and alter a
    // drawing. The setter is static: the destructor of one window clears the locator for any other
    // still open.
    KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
    table = new MessagesTableView(QRectF(QPointF(0, 0), size));
    // The constructor's parameter was moved from, so the member is what gets passed on.
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
    scroll.setDocumentView(table);
    scroll.show();
    // Delivers the events already posted by the steps above, so a test can look at the rows
    // without running an event loop.
    QCoreApplication::sendPostedEvents();
  }
  ~ListWindow() { KTrackingArea::setPointerLocator({}); }
  // A null from the table stays null through the cast.
  MessageCellView* cell(qint64 row) const { return static_cast<MessageCellView*>(table->viewAtColumn(0, row, false)); }

  // Declared before the scroll view, so it is destroyed after it, and the host outlives the views
  // that point to it.
  std::shared_ptr<ContentRows> source;
  KScrollView scroll;
  MessagesTableView* table = nullptr;
};

}  // namespace skylark::rowtest
