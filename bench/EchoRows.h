// Echo rows for the drawing benchmarks: a row content with every element, varied per row, and a
// data source of message cells over them that counts the cells it makes.
#pragma once

#include "model/LightModel.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTableView.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/view/MessageCellHost.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessageRowView.h"
#include "ui/list/view/MessagesTableView.h"

#include <QApplication>
#include <QColor>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace skylark::bench {

// A row with every Echo element that can show together: state word, sender, date, subject,
// excerpt, avatar, reply mark, attachment, conversation badge, folder triangle, memo tint and
// the account bar.
inline RowContent echoRow(qint64 i) {
  RowContent c;
  c.isFolderDraft = i % 5 == 0;
  c.isUnreadX = i % 3 == 0;
  c.isReplied = true;
  c.attachmentCount = 1 + i % 2;
  c.threadCountx = 2 + i % 20;
  c.sender = QStringLiteral("Sender %1 Example").arg(i % 977);
  c.getReceiverX = QStringLiteral("Team <team@example.org>");
  c.getDataStringX = QStringLiteral("%1:%2").arg(i % 24).arg(10 + i % 50);
  c.subject = QStringLiteral("Quarterly figures, part %1, with the notes from the review").arg(i % 313);
  c.excerpt = QStringLiteral("The figures for run %1 are in; the table is attached below and the summary follows "
                             "the usual order of the earlier reports, with the open points last.")
                  .arg(i);
  c.avatarAddress = QStringLiteral("person%1@example.org").arg(i % 64);
  c.triangle = RowFolder{QStringLiteral("Work"), QColor(230, 120, 40)};
  c.foldersFast = {*c.triangle};
  c.memocolor = QColor::fromHsvF(0.9444, 1, 1, 0.12);
  c.accountColor = QColor(40, 120, 230);
  c.revision = quint64(i + 1);
  return c;
}

class EchoHost : public MessageCellHost {
 public:
  RowContext context;  // the theme and preferences the rows are drawn with
  RowContext rowContext() const override { return context; }
  qint64 selectedFolderCode() const override { return 1; }
  const PreferenceModel* preferences() const override { return nullptr; }
  void markMessage(const LightModelPtr&, int) override {}
  void showMenu(MessageCellView&, int) override {}
  void cancelSend(const LightModelPtr&) override {}
};

class EchoRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  qint64 count = 0;
  qint64 cellsMade = 0;
  double height = 86;  // the theme's row height
  EchoHost host;
  LightModelPtr record = LightModel::init();

  qint64 numberOfRowsInTableView(KTableView&) override { return count; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<MessageCellView*>(table.makeViewWithIdentifier(MessageCellView::kIdentifier));
    if (!cell) {
      cell = new MessageCellView(QRectF(0, 0, table.frame().width(), height));
      ++cellsMade;
    }
    cell->bindContent(record, echoRow(row), &host);
    return cell;
  }
  KTableRowView* rowViewForRow(KTableView& table, qint64) override {
    if (KTableRowView* reused = table.dequeueRowView()) return reused;
    return new MessageRowView();
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return height; }
};

// The 95th percentile of 600 frames (main thread CPU, ms) scrolling `rows` by 40 points a frame
// in a 1,000-point viewport from the middle of the list (the scroll, the layout and the painting
// of the rows it exposes), after 100 frames of warming.
inline double echoScrollFrameP95Ms(const std::shared_ptr<EchoRows>& rows) {
  const auto cpuMs = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  KScrollView list(QRectF(0, 0, 400, 1000));
  auto* messages = new MessagesTableView(QRectF(0, 0, 400, 1000));
  messages->setDataSource(rows);
  messages->setDelegate(rows);
  messages->reloadData();
  list.setDocumentView(messages);
  list.show();
  QApplication::processEvents();
  const double start = rows->height * double(rows->count / 4);
  for (int i = 0; i < 100; ++i) {
    list.contentView()->scrollToPoint(QPointF(0, start - 4000 + 40.0 * i));
    QApplication::processEvents();
  }
  std::vector<double> frames;
  for (int i = 0; i < 600; ++i) {
    const double t0 = cpuMs();
    list.contentView()->scrollToPoint(QPointF(0, start + 40.0 * (i + 1)));
    QApplication::processEvents();
    frames.push_back(cpuMs() - t0);
  }
  std::sort(frames.begin(), frames.end());
  return frames[frames.size() * 95 / 100];
}

}  // namespace skylark::bench
