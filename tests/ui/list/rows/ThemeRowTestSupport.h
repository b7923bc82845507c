// Rows for the theme tests: the states a theme is drawn in (as a table that writes one log),
// and a list of eight rows of one theme shown by the real table and cells for its golden.
#pragma once

#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <vector>

#include "platform/ui/KColor.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark::themetest {

// A folder as the rows show it.
inline RowFolder folder(const char* name, QColor color, qint64 uid = 0) {
  return RowFolder{QString::fromLatin1(name), color, uid};
}

// The Echo states, and those the other themes tell apart: forwarded, in folders, drafts, spam,
// local drafts, a high priority, a row waiting to be sent.
inline RowContent themeRow(const QString& state) {
  RowContent c = rowtest::stateRow(state);
  if (state == "forwarded") {
    c.isReplied = c.isForwarded = true;
    c.forwarded = 1;
  }
  if (state == "folders") {
    const QList<RowFolder> folders{folder("Work", QColor(230, 120, 40), 41), folder("Archive", QColor(40, 120, 230), 7),
                                   folder("Travel", QColor(60, 170, 90), -2)};
    c.folders = c.foldersInOrder = c.allFolders = c.otherFolders = folders;
    c.triangle = folders.first();
  }
  if (state == "draft") c.isFolderDraft = true;
  if (state == "spam") c.isFolderSpam = true;
  if (state == "localDraft") c.isLocal = true;
  if (state == "priority") c.xPriority = 1;
  if (state == "waiting") c.sendingStatus = 11;
  if (state == "everything") {
    c = themeRow(QStringLiteral("folders"));
    c.isUnreadX = c.isReplied = true;
    c.attachmentCount = 1;
    c.threadCountx = 12;
    c.accountColor = QColor(40, 120, 230);
  }
  return c;
}

// The theme's row without pictures, account colours or the All Accounts scope.
inline RowContext bareContext(qint64 theme) {
  RowContext ctx;
  ctx.theme = theme;
  ctx.showImages = ctx.useProfileColor = ctx.profileImages = false;
  return ctx;
}

struct StateCase {
  const char* state;
  bool selected = false, focused = false;
};

// The states every theme's log draws.
inline std::vector<StateCase> everyState() {
  return {{"read"},     {"unread"},     {"unread", true, true}, {"read", true, false}, {"attachment"},
          {"threaded"}, {"sending"},    {"queued"},             {"waiting"},           {"forwarded"},
          {"placeholder"}, {"memo"},    {"folders"},            {"localSent"},         {"localDraft"},
          {"draft"},    {"spam"},       {"priority"},           {"everything"}};
}

// Each state drawn by the theme at the size into one log, with every preference the row shows on.
inline QString stateLog(qint64 theme, QSizeF size, RowContext base = {}) {
  base.theme = theme;
  base.useImportant = base.usePriority = true;
  QString log;
  for (const StateCase& c : everyState()) {
    RowContext ctx = base;
    ctx.selected = c.selected;
    ctx.focused = c.focused;
    const RowContent content = themeRow(QString::fromLatin1(c.state));
    const RowLayout layout = rows::layoutRow(content, ctx, size);
    RecordingCanvas canvas;
    EXPECT_TRUE(rows::paintRow(canvas, layout, content, ctx, Colors::sharedColors())) << c.state;
    log += QStringLiteral("# %1%2%3\n").arg(QString::fromLatin1(c.state), c.selected ? " selected" : "",
                                            c.focused ? " focused" : "");
    log += canvas.log();
  }
  return log;
}

// Rows of one theme, each as tall as the theme makes it.
class ThemeRows : public rowtest::ContentRows {
 public:
  std::vector<double> heights;
  void add(RowContent c, double height) {
    ContentRows::add(std::move(c));
    heights.push_back(height);
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return std::nullopt; }
  double heightOfRow(KTableView&, qint64 row) override { return heights[std::size_t(row)]; }
};

// Eight rows of the theme in a list of the width, the second selected in a focused list: the states
// that show the theme's look at a glance.
inline QImage eightRows(qint64 theme, double width, const std::function<double(const RowContent&)>& height) {
  auto rows = std::make_shared<ThemeRows>();
  rows->host.context.theme = theme;
  rows->host.context.focused = true;
  const char* const states[] = {"unread", "read", "attachment", "threaded", "sending", "forwarded", "folders", "memo"};
  double total = 0;
  int i = 0;
  for (const char* state : states) {
    RowContent c = themeRow(QString::fromLatin1(state));
    const RowContent plain = rowtest::plainRow(i++);
    c.sender = plain.sender;
    c.subject = plain.subject;
    c.getDataStringX = plain.getDataStringX;
    c.revision = plain.revision;
    const double h = height(c);
    rows->add(c, h);
    total += h;
  }
  rowtest::ListWindow w(rows, {width, total});
  w.table->selectRowIndexes(KIndexSet{1}, false);
  QCoreApplication::sendPostedEvents();
  return w.scroll.grab().toImage();
}

}  // namespace skylark::themetest
