/*
 * Draws the sheet that previews a rule: a progress bar, a counter, a clickable header, a table of
 * matched messages and the buttons that open, show, apply and stop. The controller holds the rows
 * and runs the work; its listener notices pass through a small forwarder to the sheet, which reads
 * the counts and state afresh and redraws. The table pulls its rows through a source that hands
 * each recycled row the model and one drawing function per column. Column order is the shared key:
 * the column list, the drawing list and the cells of a row are matched by index alone.
 */
#include "rules/preview/ProcessRulesView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>

#include <cmath>

#include "core/ImageCache.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

// Stamped on a new row cell and asked for again when the table wants one, so a row that scrolled
// away can be reused instead of built anew.
const QString kCellId = QStringLiteral("MyView_ProcessRulesBlockCellView");
constexpr double kRowHeight = 16;
constexpr double kHeaderHeight = 18;

// The cells of one row, side by side in the columns' widths.
class ProcessRuleRowCell : public KView {
 public:
  // Cells are appended in column order, and the table's source later picks each cell's drawing by
  // that same index. The header adds up the same widths from zero, which is what keeps titles and
  // cells aligned.
  explicit ProcessRuleRowCell(const QRectF& frame) : KView(frame) {
    double x = 0;
    for (const ProcessRuleColumn& c : processRuleColumns()) {
      auto* cell = new ProcessRuleBlockCellView(QRectF(x, 0, c.width, kRowHeight));
      cell->setObjectName(c.identifier);
      addSubview(cell);
      cells << cell;
      x += c.width;
    }
  }
  QList<ProcessRuleBlockCellView*> cells;
};

// Leaves 2 points free on either side. The width is held at zero or more, so a cell narrower than
// 4 points gives an empty rectangle and not a negative one.
void drawText(KCanvas& canvas, const KView& cell, const QString& text, bool bold = false, QColor color = Qt::black) {
  KTextCell t(text, bold ? KFont::boldSystem(11) : KFont::system(11), color);
  t.setTruncatesLastVisibleLine(true);
  canvas.drawText(t, QRectF(2, 1, std::max(0.0, cell.width() - 4.0), 18));
}

// An image the registry does not have draws nothing. Otherwise the whole image is scaled into
// dest, whatever its natural size.
void drawImageNamed(KCanvas& canvas, const QString& name, const QRectF& dest) {
  KImage image = KImageRegistry::shared().imageNamed(name);
  if (image.isNull()) return;
  const QSizeF natural = image.size();
  canvas.drawImage(image, dest, QRectF(QPointF(0, 0), natural), KCompositing::sourceOver, 1.0, true);
}

// The row's mark: a green tick when done, a red cross when failed.
void drawMark(KCanvas& canvas, int processed) {
  // A row that is not applied yet matches neither branch, so its cell stays empty.
  if (processed == ProcessRuleModel::kDone) {
    KPath tick;
    tick.moveTo(QPointF(4, 8));
    tick.lineTo(QPointF(7.5, 12));
    tick.lineTo(QPointF(14, 3.5));
    tick.setLineWidth(2.2);
    canvas.setStrokeColor(QColor(40, 160, 70));
    canvas.stroke(tick);
  } else if (processed == ProcessRuleModel::kFailed) {
    canvas.setFillColor(QColor(210, 40, 40));
    canvas.fill(KPath::oval(QRectF(2, 1, 14, 14)));
    KPath cross;
    cross.moveTo(QPointF(5.5, 4.5));
    cross.lineTo(QPointF(12.5, 11.5));
    cross.moveTo(QPointF(12.5, 4.5));
    cross.lineTo(QPointF(5.5, 11.5));
    cross.setLineWidth(2);
    canvas.setStrokeColor(Qt::white);
    canvas.stroke(cross);
  }
}

// An 8 point circle with 4 points on each side, which centres it in a column and row of 16.
void drawDot(KCanvas& canvas, const QColor& color) {
  canvas.setFillColor(color);
  canvas.fill(KPath::oval(QRectF(4, 4, 8, 8)));
}

void drawGlyph(KCanvas& canvas, const KView& cell, const QString& glyph, const QColor& color) {
  KTextCell t(glyph, KFont::system(10), color);
  t.setAlignment(KTextCell::Alignment::centre);
  canvas.drawText(t, QRectF(0, 1, cell.width(), 16));
}

// Lays the folder labels out from left to right, each one starting where the running offset
// stands. Nothing wraps or stops at the cell's edge here; the number of labels is limited where
// the row's folder list is built.
void drawLabels(KCanvas& canvas, const ProcessRuleModel::Shown& s) {
  const KFont font = KFont::named(QStringLiteral("lucida grande bold"), 9);
  double offset = 0;
  for (const auto& [name, color] : s.folders) {
    // A little room past the measure: without the named face the drawing falls back to one a
    // few points wider than the measure's, and the label would cut the name.
    const double w = KCanvas::measure(name, font, 18).width() + 6;
    // A name measured at 30.4 gives w = 36.4: the label runs from 5.5 for 39 points and ends at
    // 44.5. The offset then becomes 46, so the next label starts at 51.5, 7 points further on.
    const QRectF label(offset + 5.5, 2, std::ceil(w) + 2, 12);
    // A folder without a valid colour gets a grey blue. The alpha is forced to full so that the
    // white name stays readable on a colour stored as translucent.
    QColor c = color.isValid() ? color : QColor(120, 130, 150);
    c.setAlpha(255);
    canvas.setFillColor(c);
    canvas.fill(KPath::roundedRect(label, 4, 4));
    KTextCell t(name, font, Qt::white);
    canvas.drawText(t, QRectF(offset + 9, 1, w, 12));
    // Dropping the fraction starts each label at the same sub-pixel position, so the edges look
    // alike along the row.
    offset = std::trunc(offset + w + 10);
  }
}

using Less = std::function<bool(const ProcessRulePtr&, const ProcessRulePtr&)>;

// Each column's drawing and, where it sorts, its order.
struct ColumnDrawing {
  ProcessRuleBlockCellView::Block draw;
  Less less;
};

// Builds a strict "comes before" test from one key of the row. Equal keys give false both ways, as
// a sort requires, and for a yes or no key the rows without the property come first, since false
// is less than true.
template <class Key>
Less by(Key key) {
  return [key](const ProcessRulePtr& a, const ProcessRulePtr& b) { return key(*a) < key(*b); };
}

// One entry per column, in exactly the order of processRuleColumns(). A column added, removed or
// moved in one list must be changed in the other too, or cells draw another column's content and a
// header click sorts by the wrong key. A null order marks a column that cannot be sorted, as with
// the account image.
const QList<ColumnDrawing>& columnDrawings() {
  using Cell = ProcessRuleBlockCellView;
  // Gives the row's display data by value, or blank data when the cell has no row, so the drawings
  // below need no null check of their own. Blank data has empty texts, no marks and no folders,
  // and its invalid date formats as an empty string.
  auto shownOf = [](Cell& cell) { return cell.processRule() ? cell.processRule()->shown() : ProcessRuleModel::Shown{}; };
  static const QList<ColumnDrawing> drawings = {
      {[](Cell& cell, KCanvas& canvas) {
         if (cell.processRule()) drawMark(canvas, cell.processRule()->processed());
       },
       by([](const ProcessRuleModel& r) { return r.processed(); })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         const auto s = shownOf(cell);
         if (s.accountIcon.isNull()) return;
         const KImage icon = KImage(s.accountIcon);
         canvas.drawImage(icon, QRectF(1, 1, 15, 15), QRectF(QPointF(0, 0), icon.size()), KCompositing::sourceOver, 1.0, true);
       },
       nullptr},
      {[shownOf](Cell& cell, KCanvas& canvas) { drawText(canvas, cell, shownOf(cell).account); },
       by([](const ProcessRuleModel& r) { return r.shown().account; })},
      {[shownOf](Cell& cell, KCanvas& canvas) { drawText(canvas, cell, shownOf(cell).name, true); },
       by([](const ProcessRuleModel& r) { return r.shown().name; })},
      {[shownOf](Cell& cell, KCanvas& canvas) { drawText(canvas, cell, shownOf(cell).mail); },
       by([](const ProcessRuleModel& r) { return r.shown().mail; })},
      {[shownOf](Cell& cell, KCanvas& canvas) { drawText(canvas, cell, shownOf(cell).subject); },
       by([](const ProcessRuleModel& r) { return r.shown().subject; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         const auto s = shownOf(cell);
         drawText(canvas, cell, QLocale().toString(s.date, QLocale::ShortFormat), false, QColor(128, 128, 128));
       },
       by([](const ProcessRuleModel& r) { return r.shown().date; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).unread) drawDot(canvas, QColor(40, 120, 230));
       },
       by([](const ProcessRuleModel& r) { return r.shown().unread; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).attachment) drawGlyph(canvas, cell, QStringLiteral("⎘"), QColor(90, 90, 90));
       },
       by([](const ProcessRuleModel& r) { return r.shown().attachment; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).important) drawGlyph(canvas, cell, QStringLiteral("!"), QColor(220, 150, 0));
       },
       by([](const ProcessRuleModel& r) { return r.shown().important; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).starred) drawGlyph(canvas, cell, QStringLiteral("★"), QColor(235, 180, 0));
       },
       by([](const ProcessRuleModel& r) { return r.shown().starred; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         const qint64 flag = shownOf(cell).flag;
         // Only 1 to 6 have a picture to ask for. The default of 0 draws nothing, yet it still
         // counts in the sort, where such rows come before the flagged ones.
         if (flag < 1 || flag > 6) return;
         const QImage image = ImageCache::sharedImageCache().imageForflag(flag);
         if (image.isNull()) return;
         const KImage k = KImage(image);
         canvas.drawImage(k, QRectF(0.5, 0.5, 15, 15), QRectF(QPointF(0, 0), k.size()), KCompositing::sourceOver, 1.0, true);
       },
       by([](const ProcessRuleModel& r) { return r.shown().flag; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).replied) drawImageNamed(canvas, QStringLiteral("b_reply"), QRectF(2, 2, 12, 12));
       },
       by([](const ProcessRuleModel& r) { return r.shown().replied; })},
      {[shownOf](Cell& cell, KCanvas& canvas) {
         if (shownOf(cell).forwarded) drawImageNamed(canvas, QStringLiteral("b_forwarded"), QRectF(2, 2, 12, 12));
       },
       by([](const ProcessRuleModel& r) { return r.shown().forwarded; })},
      {[shownOf](Cell& cell, KCanvas& canvas) { drawLabels(canvas, shownOf(cell)); },
       by([](const ProcessRuleModel& r) { return r.shown().folders.size(); })},
  };
  return drawings;
}

}  // namespace

// The list is built once, at the first call, so the titles keep the language that was active then.
// Columns with an empty title are drawn in the header without text but can still be clicked.
const QList<ProcessRuleColumn>& processRuleColumns() {
  static const QList<ProcessRuleColumn> columns = {
      {QStringLiteral("PROCESSRULE_TABLEHEADER_APPLY"), QString(), 20, 20, 20},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_ACC_IMAGE"), QString(), 20, 20, 20},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_ACC_NAME"), tr("Account"), 20, 120, 250},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_FROM_NAME"), tr("Name"), 20, 120, 300},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_FROM_MAIL"), tr("From"), 20, 120, 300},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_SUBJECT"), tr("Subject"), 20, 120, 300},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_DATE"), tr("Date"), 20, 60, 300},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_UNREAD"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_ATTACH"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_IMPORTANT"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_STARRED"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_FLAG"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_REPLY"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_FORWARD"), QString(), 16, 16, 16},
      {QStringLiteral("PROCESSRULE_TABLEHEADER_FOLDER"), tr("Folders"), 80, 160, 340},
  };
  return columns;
}

// ---- the bar

ProcessRuleProgress::ProcessRuleProgress(const QRectF& frame) : KView(frame) {}

void ProcessRuleProgress::setMaxValue(double v) {
  max_ = v;
  setNeedsDisplay();
}

void ProcessRuleProgress::setDoubleValue(double v) {
  value_ = v;
  setNeedsDisplay();
}

// Draws the grey track, 6 points high and centred, then the blue part over it. A maximum of zero,
// as before any candidate is known, leaves the bare track and avoids a division by zero.
void ProcessRuleProgress::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF track(0, bounds().height() / 2 - 3, bounds().width(), 6);
  canvas.setFillColor(QColor(222, 222, 222));
  canvas.fill(KPath::roundedRect(track, 3, 3));
  if (max_ <= 0) return;
  // The share is kept between 0 and 1, so a value that runs ahead of the maximum cannot draw past
  // the track. With 50 of 200 on a track 400 wide, the blue part is 100 wide.
  const double part = std::clamp(value_ / max_, 0.0, 1.0);
  if (part <= 0) return;
  canvas.setFillColor(QColor(48, 123, 246));
  canvas.fill(KPath::roundedRect(QRectF(track.x(), track.y(), track.width() * part, track.height()), 3, 3));
}

// ---- cells, rows and the table

ProcessRuleBlockCellView::ProcessRuleBlockCellView(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewHeightSizable);
}

// The cell knows nothing of its column: the block set by the table's source does the drawing and
// reads the row back from the cell. Without a block the cell stays blank.
void ProcessRuleBlockCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (block_) block_(*this, canvas);
}

void ProcessRulesRowView::drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(Colors::sharedColors().selGrad3());
  canvas.fillRect(dirty);
}

// Rows touch each other, with no spacing that would shift the cells against the header. At most
// one row can be selected, because Open and Show act on a single message, and having none selected
// is allowed.
ProcessRulesTable::ProcessRulesTable(const QRectF& frame) : KTableView(frame) {
  setRowHeight(kRowHeight);
  setIntercellSpacing(QSizeF(0, 0));
  setBackgroundColor(Qt::white);
  setAllowsMultipleSelection(false);
  setAllowsEmptySelection(true);
}

void ProcessRulesTable::keyDown(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // The space bar opens the selected message, and goes no further either way.
    if (openSelected) openSelected();
    return;
  }
  KTableView::keyDown(event);
}

// ---- the table's source and delegate

class ProcessRulesSource final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit ProcessRulesSource(ProcessRulesView* view) : view_(view) {}
  // Counts the rows handed to the table, not all those found. Rows still waiting in the run must
  // not be counted, or the later insert would add rows the table already has.
  qint64 numberOfRowsInTableView(KTableView&) override { return view_ ? view_->controller()->rowsShown() : 0; }
  // Serves a whole row as one view, whatever column is asked for; the columns exist only as the
  // cells inside it.
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = dynamic_cast<ProcessRuleRowCell*>(table.makeViewWithIdentifier(kCellId));
    if (!cell) {
      cell = new ProcessRuleRowCell(QRectF(0, 0, table.width(), kRowHeight));
      cell->setViewId(kCellId);
    }
    const ProcessRulePtr r = view_ ? view_->controller()->rowAt(row) : nullptr;
    const QList<ColumnDrawing>& drawings = columnDrawings();
    // A recycled cell still carries its former row, so model, drawing and tooltip are all set
    // again each time. The failure reason goes on the first cell only, where the red cross is, and
    // each other case clears the tooltip so that no old reason lingers.
    for (qsizetype i = 0; i < cell->cells.size(); ++i) {
      cell->cells[i]->setProcessRule(r);
      cell->cells[i]->setBlock(drawings[i].draw);
      if (r && r->processed() == ProcessRuleModel::kFailed && i == 0) cell->cells[i]->setToolTip(r->failure());
      else cell->cells[i]->setToolTip(QString());
      cell->cells[i]->setNeedsDisplay();
    }
    return cell;
  }
  KTableRowView* rowViewForRow(KTableView& table, qint64) override {
    return new ProcessRulesRowView(QRectF(0, 0, table.width(), kRowHeight));
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  void tableViewSelectionDidChange(KTableView&) override {
    if (view_) view_->selectionChanged();
  }
  void doubleAction(KTableView& table) override {
    // A clicked row below zero means the double click hit no row, for instance the empty space
    // under the last one.
    if (!view_ || table.clickedRow() < 0) return;
    const ProcessRulePtr r = view_->controller()->rowAt(table.clickedRow());
    if (r && view_->ports_.openMessage) view_->ports_.openMessage(r->message());
  }

 private:
  QPointer<ProcessRulesView> view_;
};

namespace {

// Stands between the controller and the sheet because the controller holds its listener weakly,
// through a shared pointer, while the sheet is an ordinary view. The guarded pointer turns null
// once the sheet is gone, and the calls then do nothing.
class Forward final : public ProcessRuleController::Listener {
 public:
  explicit Forward(ProcessRulesView* view) : view_(view) {}
  void previewChanged() override {
    if (view_) view_->previewChanged();
  }
  void rowsInserted(qsizetype first, qsizetype count) override {
    if (view_) view_->rowsInserted(first, count);
  }
  void rowsUpdated(const QList<qsizetype>& rows) override {
    if (view_) view_->rowsUpdated(rows);
  }

 private:
  QPointer<ProcessRulesView> view_;
};

class HeaderView final : public KView {
 public:
  HeaderView(const QRectF& frame, std::function<void(int)> clicked) : KView(frame), clicked_(std::move(clicked)) {}
  void drawRect(KCanvas& canvas, const QRectF&) override {
    canvas.setFillColor(QColor(246, 246, 246));
    canvas.fillRect(bounds());
    canvas.setFillColor(QColor(210, 210, 210));
    canvas.fillRect(QRectF(0, bounds().height() - 1, bounds().width(), 1));
    double x = 0;
    for (const ProcessRuleColumn& c : processRuleColumns()) {
      if (!c.title.isEmpty()) {
        KTextCell t(c.title, KFont::system(11), QColor(60, 60, 60));
        t.setTruncatesLastVisibleLine(true);
        canvas.drawText(t, QRectF(x + 3, 1, c.width - 6, kHeaderHeight - 2));
      }
      x += c.width;
      canvas.setFillColor(QColor(220, 220, 220));
      // The separator is the last point inside its column: for a first column 20 wide it is drawn
      // at 19, and the next column starts at 20.
      canvas.fillRect(QRectF(x - 1, 3, 1, kHeaderHeight - 6));
    }
  }

 protected:
  // Finds the column by adding up the widths just as the drawing does. The left edge belongs to a
  // column and the right edge does not, so with a first column 20 wide a click at exactly 20 picks
  // the second. A click past the last column is ignored.
  void mousePressEvent(QMouseEvent* event) override {
    double x = 0;
    const double at = event->position().x();
    for (int i = 0; i < processRuleColumns().size(); ++i) {
      const double w = processRuleColumns()[i].width;
      if (at >= x && at < x + w) {
        if (clicked_) clicked_(i);
        return;
      }
      x += w;
    }
  }

 private:
  std::function<void(int)> clicked_;
};

// The mask keeps the button at the bottom right when the sheet grows. Buttons on the left side
// replace it with one that lets only the top margin stretch.
KButton* pushButton(const QRectF& frame, const QString& title) {
  auto* b = new KButton(frame);
  b->setTitle(title);
  b->setAutoresizingMask(kViewMinYMargin | kViewMinXMargin);
  return b;
}

}  // namespace

// ---- the sheet

ProcessRulesView::ProcessRulesView(const QRectF& frame, RulePtr rule, std::shared_ptr<ProcessRuleController> controller, Ports ports)
    : KView(frame), rule_(std::move(rule)), controller_(std::move(controller)), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("processRulesView"));
  setFocusPolicy(Qt::StrongFocus);
  const double W = frame.width(), H = frame.height();
  title_ = new KLabel(QRectF(20, 12, W - 40, 20));
  title_->setObjectName(QStringLiteral("previewTitle"));
  title_->setFont(KFont::boldSystem(12));
  // A missing rule or a rule without a name leaves an empty pair of quotes, so the sheet can still
  // be built.
  title_->setStringValue(tr("Preview Rule:") + QStringLiteral(" \"%1\"").arg(rule_ ? rule_->name().value_or(QString()) : QString()));
  title_->setAutoresizingMask(kViewWidthSizable);
  addSubview(title_);
  progress_ = new ProcessRuleProgress(QRectF(20, 34, W - 40, 28));
  progress_->setObjectName(QStringLiteral("previewProgress"));
  progress_->setAutoresizingMask(kViewWidthSizable);
  addSubview(progress_);
  count_ = new KLabel(QRectF(20, 64, 300, 20));
  count_->setObjectName(QStringLiteral("previewCounter"));
  addSubview(count_);
  header_ = new HeaderView(QRectF(21, 94, W - 42, kHeaderHeight), [this](int column) { sortByColumn(column); });
  header_->setObjectName(QStringLiteral("previewHeader"));
  header_->setAutoresizingMask(kViewWidthSizable);
  addSubview(header_);
  // The height leaves room for the summary and the buttons. In a sheet 500 high the table area
  // starts at 112 and is 282 high, ending at 394; the summary follows at 410 and the buttons at
  // 460.
  scroll_ = new KScrollView(QRectF(20, 94 + kHeaderHeight, W - 40, H - 200 - kHeaderHeight));
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  scroll_->setHasVerticalScroller(true);
  scroll_->setScrollerSize(KScroller::ControlSize::Small);
  scroll_->contentView()->setBackgroundColor(Qt::white);
  table_ = new ProcessRulesTable(QRectF(0, 0, W - 42, scroll_->frame().height()));
  table_->setObjectName(QStringLiteral("previewTable"));
  table_->openSelected = [this] {
    const ProcessRulePtr r = selected();
    if (r && ports_.openMessage) ports_.openMessage(r->message());
  };
  scroll_->setDocumentView(table_);
  addSubview(scroll_);
  summary_ = new KLabel(QRectF(20, H - 90, W - 40, 40));
  summary_->setObjectName(QStringLiteral("previewSummary"));
  summary_->setFont(KFont::system(11));
  summary_->setTextColor(QColor::fromRgbF(0.35, 0.35, 0.35));
  summary_->textCell().setTruncatesLastVisibleLine(true);
  summary_->textCell().setWraps(true);
  summary_->setStringValue(rule_ ? rule_->descriptionPretty() : QString());
  summary_->setAutoresizingMask(kViewMinYMargin | kViewWidthSizable);
  addSubview(summary_);
  open_ = pushButton(QRectF(20, H - 40, 130, 30), tr("Open Message"));
  open_->setAutoresizingMask(kViewMinYMargin);
  show_ = pushButton(QRectF(160, H - 40, 130, 30), tr("Show"));
  show_->setAutoresizingMask(kViewMinYMargin);
  apply_ = pushButton(QRectF(W - 380, H - 40, 220, 30), tr("Apply to previous messages"));
  stop_ = pushButton(QRectF(W - 150, H - 40, 130, 30), tr("Stop Test"));
  open_->setObjectName(QStringLiteral("previewOpen"));
  show_->setObjectName(QStringLiteral("previewShow"));
  apply_->setObjectName(QStringLiteral("previewApply"));
  stop_->setObjectName(QStringLiteral("previewStop"));
  // Nothing is selected and nothing is tested yet. Open and Show wake up with a selection, Apply
  // when the test has ended.
  for (KButton* b : {open_, show_, apply_}) b->setEnabled(false);
  open_->setActionBlock([this](KButton*) {
    const ProcessRulePtr r = selected();
    if (r && ports_.openMessage) ports_.openMessage(r->message());
  });
  show_->setActionBlock([this](KButton*) {
    const ProcessRulePtr r = selected();
    if (r && ports_.showMessage) ports_.showMessage(r->message());
  });
  apply_->setActionBlock([this](KButton*) {
    // A refused start returns false and leaves the sheet as it was. After an accepted one the
    // buttons and the bar are brought up to date here, without waiting for the controller's next
    // notice.
    if (controller_->StartApplyRule()) previewChanged();
  });
  stop_->setActionBlock([this](KButton*) { stop(); });
  for (KButton* b : {open_, show_, apply_, stop_}) addSubview(b);

  // These steps come last because they read or refresh the labels, buttons and table made above.
  // The sheet must keep listener_ itself: the controller's reference is weak, so a listener held
  // nowhere else would vanish at once and no notice would arrive. The closing refresh shows
  // whatever state the controller already has.
  source_ = std::make_shared<ProcessRulesSource>(this);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  listener_ = std::make_shared<Forward>(this);
  controller_->setListener(listener_);
  previewChanged();
}

ProcessRulesView::~ProcessRulesView() {
  killed_ = true;
  // The run may go on (a cancel only asks it to stop); it tells nobody from now on.
  controller_->setListener({});
}

// Gives an empty list when the table has no view for the row.
QList<ProcessRuleBlockCellView*> ProcessRulesView::cellsOfRow(qint64 row) const {
  auto* cell = dynamic_cast<ProcessRuleRowCell*>(table_->viewAtColumn(0, row, true));
  return cell ? cell->cells : QList<ProcessRuleBlockCellView*>{};
}

// Looks the row up in the controller at each call, so it returns whatever message stands at that
// position now, and null when nothing is selected.
ProcessRulePtr ProcessRulesView::selected() const {
  if (table_->numberOfSelectedRows() == 0) return nullptr;
  return controller_->rowAt(table_->selectedRow());
}

void ProcessRulesView::selectionChanged() {
  const bool any = bool(selected());
  open_->setEnabled(any);
  show_->setEnabled(any);
}

// Rebuilds the counter, the bar and the buttons from the controller's present state and keeps
// nothing from earlier calls. Because of that, several changes may be merged into one notice and
// repeated calls do no harm.
void ProcessRulesView::previewChanged() {
  // Set by stop() and by the destructor. A closed sheet may live on for a while, and from then on
  // the notices must leave it untouched.
  if (killed_) return;
  const qint64 s = controller_->testStatus();
  // Relies on the order of the state values: the four from apply starting to applied are
  // consecutive and the highest.
  const bool applying = s >= ProcessRuleController::kApplyStarting && s <= ProcessRuleController::kApplied;
  count_->setStringValue(controller_->counterText());
  if (applying) {
    // From the apply on, the bar measures finished messages against the rows in the table: 48 done
    // and 2 failed of 200 rows fill a quarter. During the test it measures tested candidates
    // against all those collected.
    progress_->setMaxValue(double(controller_->rowsShown()));
    progress_->setDoubleValue(double(controller_->good() + controller_->failed()));
  } else {
    progress_->setMaxValue(double(controller_->candidates()));
    progress_->setDoubleValue(double(controller_->tested()));
  }
  // The tested state alone is not enough. The controller refuses to start an apply while a run is
  // still going on, so the button stays off until that run has ended as well.
  if (s == ProcessRuleController::kTested && !controller_->running()) {
    stop_->setTitle(tr("Cancel"));
    apply_->setEnabled(true);
  } else if (applying) {
    apply_->setEnabled(false);
    // "Close" appears only when the apply went through and its run has ended. A cancelled apply
    // keeps "Cancel", though the button closes the sheet in either case.
    stop_->setTitle(s == ProcessRuleController::kApplied && !controller_->running() ? tr("Close") : tr("Cancel"));
  } else {
    apply_->setEnabled(false);
  }
  // A test over nothing ends with an empty bar; shown full, it says the test is over.
  if (s == ProcessRuleController::kTested && controller_->candidates() == 0) {
    progress_->setMaxValue(1);
    progress_->setDoubleValue(1);
  }
}

void ProcessRulesView::rowsInserted(qsizetype first, qsizetype count) {
  if (killed_ || count <= 0) return;
  // Inserts just the new rows instead of reloading the table, so the rows already there need not
  // be built again.
  table_->insertRowsAtIndexes(KIndexSet::range(first, count), 0);
  previewChanged();
}

void ProcessRulesView::rowsUpdated(const QList<qsizetype>& rows) {
  if (killed_) return;
  // Marks may change on rows the table does not have yet. Those are left out, since reloading an
  // index past the end makes no sense, and they pick up their current mark when they are inserted
  // and drawn.
  KIndexSet set;
  for (qsizetype r : rows)
    if (r < table_->numberOfRows()) set.add(r);
  table_->reloadDataForRowIndexes(set);
}

// A click on Date sorts ascending, a second click on Date descending, and a click on Subject then
// starts ascending again. Columns without an order return before the remembered column changes, so
// a click there does not disturb the direction.
void ProcessRulesView::sortByColumn(int column) {
  if (column < 0 || column >= columnDrawings().size() || !columnDrawings()[column].less) return;
  sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = column;
  const Less less = columnDrawings()[column].less;
  const bool ascending = sortAscending_;
  // Descending swaps the two arguments instead of negating the result: a negated test would call
  // equal rows "before" each other both ways, which a sort must not be given. The comparison runs
  // under the rows' lock, so it may read the rows but must not call back into the controller.
  controller_->sortRows([less, ascending](const ProcessRulePtr& a, const ProcessRulePtr& b) { return ascending ? less(a, b) : less(b, a); });
  table_->reloadData();
}

// Serves the stop button and Escape in every state: it asks the run to end, cuts the sheet off
// from the controller and closes it. It does not wait, so a batch under way still finishes after
// the sheet has gone.
void ProcessRulesView::stop() {
  const qint64 s = controller_->testStatus();
  if (s >= ProcessRuleController::kApplyStarting) controller_->CancelApplyRule();
  else if (s == ProcessRuleController::kTested && !controller_->running()) controller_->CancelApplyRule();
  else controller_->CancelTestRule();
  killed_ = true;
  controller_->setListener({});
  // Kept as the last step, as the callback may dispose of the sheet; code that touches members
  // belongs before it.
  if (closeSheet) closeSheet();
}

void ProcessRulesView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    stop();
    return event->accept();
  }
  // Return works as a click on Apply only while that button is enabled. Otherwise the key falls
  // through to the default handling, so it cannot start an apply in the middle of a test.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && apply_->isEnabled()) {
    apply_->performClick();
    return event->accept();
  }
  KView::keyPressEvent(event);
}

}  // namespace skylark
