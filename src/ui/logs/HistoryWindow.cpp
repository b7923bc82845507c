// The history window's table, its drawn rows and their buttons, the empty state and the clearing.
#include "ui/logs/HistoryWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "logs/HistoryTableModel.h"
#include "platform/ui/KCanvas.h"
#include "ui/logs/DrawnTable.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"
#include "platform/ui/PlainToolTip.h"

namespace skylark {

namespace {

// Shows the operations held by a table model as drawn rows, some with a button that is only a
// picture and is hit-tested by the cell. The model reports changes to the table source, which
// redraws a single row or has the window reload all of them and update the empty state. Presses go
// the other way, from the cell to the model. Badges and buttons are painted through the window's
// shared picture cache, so rows of the same look reuse one image.
constexpr double kRowHeight = 17;
const QString kCellId = QStringLiteral("MyView_Historyx");

QString buttonTitle(HistoryButton button) {
  switch (button) {
    case HistoryButton::Cancel: return QObject::tr("Cancel");
    case HistoryButton::Revert: return QObject::tr("Revert");
    case HistoryButton::Redo: return QObject::tr("Redo");
    case HistoryButton::None: break;
  }
  return {};
}

// The row's fixed parts, made once: every row has the same height, so its badges' outlines and
// its fonts are the same for all of them (a scroll draws dozens of rows a frame).
struct RowShapes {
  KFont small = KFont::system(10), text = KFont::system(11);
  KPath statusBadge = KPath::roundedRect(QRectF(2.5, 2.5, 70, kRowHeight - 5), 6, 6);
  // Tied to the columns in HistoryCell::drawRect: the type column starts at 75 + 20 + 165 + 68 =
  // 328, and this outline half a point further. A change to a column before it must be made here
  // too.
  KPath typeBadge = KPath::roundedRect(QRectF(328.5, 2.5, 60, kRowHeight - 5), 6, 6);
  KPath button = KPath::roundedRect(HistoryWindow::buttonRect(), 4, 4);
  static const RowShapes& shared() {
    // Kept to the end of the process: fonts must not be let go after the application that made them.
    static const RowShapes* shapes = new RowShapes;
    return *shapes;
  }
};

void drawText(KCanvas& canvas, const QString& text, const QRectF& at, const KFont& font, const QColor& colour,
              KTextCell::Alignment alignment = KTextCell::Alignment::left) {
  if (text.isEmpty()) return;
  // Plain text: a subject or name from mail is drawn as typed, never read as markup.
  KTextCell cell(text, font, colour);
  cell.setAlignment(alignment);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, at);
}

// One row, drawn left to right from the model's row; the model caches what costs.
class HistoryCell final : public KView {
 public:
  HistoryCell(const QRectF& frame, HistoryWindow* window) : KView(frame), window_(window) { setViewId(kCellId); }
  void setRow(qint64 row) {
    row_ = row;
    setNeedsDisplay();
  }

  void drawRect(KCanvas& canvas, const QRectF&) override {
    if (!window_ || row_ < 0) return;
    // Held for the whole drawing, as the painting lambdas below refer to it.
    const HistoryRow r = window_->model()->rowAt(row_);
    const RowShapes& shapes = RowShapes::shared();
    const double h = bounds().height();
    canvas.setFillColor(Qt::white);
    canvas.fillRect(bounds());
    // The left edge of the current column, moved on after each: 0 status, 75 picture, 95 account,
    // 260 count, 328 type, 398 folders, 533 subject, 708 date.
    double x = 0;
    // The key names all that varies in the badge: its text, its colour and its strength. The
    // lambda runs only when the cache has no such picture, and before draw() returns, so capturing
    // by reference holds.
    window_->rowPictures().draw(canvas, QStringLiteral("s%1|%2|%3").arg(r.status).arg(r.statusColor.rgba()).arg(int(r.strongStatus)),
          QRectF(0, 0, 75, h), [&](KCanvas& c) {
            QColor status = r.statusColor;
            // A strong status is a solid badge with white words; any other is a faint one, its
            // outline at 0.2, its fill at 0.1 and its words in the status colour at 0.9.
            status.setAlphaF(r.strongStatus ? 1.0 : 0.2);
            c.setStrokeColor(status);
            c.stroke(shapes.statusBadge);
            status.setAlphaF(r.strongStatus ? 1.0 : 0.1);
            c.setFillColor(status);
            c.fill(shapes.statusBadge);
            QColor statusText = r.strongStatus ? QColor(Qt::white) : r.statusColor;
            if (!r.strongStatus) statusText.setAlphaF(0.9);
            drawText(c, r.status, QRectF(2.5, 2, 70, h - 2), shapes.small, statusText, KTextCell::Alignment::centre);
          });
    x += 75;
    if (!r.picture.isNull()) canvas.drawImage(KImage(r.picture), QRectF(x, 1, 15, 15), QRectF(), KCompositing::sourceOver, 1.0, true);
    x += 20;
    drawText(canvas, r.account, QRectF(x, 1, 160, h), shapes.text, Qt::black);
    x += 165;
    drawText(canvas, r.count, QRectF(x, 1, 68, h), shapes.text, Qt::black, KTextCell::Alignment::centre);
    x += 68;
    const double typeX = x;
    // The region runs from 326 to 390, a little beyond the outline's 328.5 to 388.5, so that the
    // stroke is not cut off at the picture's edge.
    window_->rowPictures().draw(canvas, QStringLiteral("t%1|%2").arg(r.type).arg(r.typeColor.rgba()), QRectF(typeX - 2, 0, 64, h),
          [&](KCanvas& c) {
            QColor type = r.typeColor;
            type.setAlphaF(0.6);
            c.setStrokeColor(type);
            c.stroke(shapes.typeBadge);
            QColor typeFill = r.typeColor;
            typeFill.setAlphaF(0.1);
            c.setFillColor(typeFill);
            c.fill(shapes.typeBadge);
            // The words share the outline's colour at 0.6; the fill has a colour of its own so
            // that its 0.1 does not reach them.
            drawText(c, r.type, QRectF(typeX, 2, 60, h - 2), shapes.small, type, KTextCell::Alignment::centre);
          });
    x += 70;
    drawText(canvas, r.folders, QRectF(x, 1, 124, h), shapes.text, Qt::black);
    x += 135;
    drawText(canvas, r.subject, QRectF(x, 1, 163, h), shapes.text, Qt::black);
    x += 175;
    drawText(canvas, r.date, QRectF(x, 1, 100, h), shapes.text, Qt::black);
    if (r.button != HistoryButton::None) {
      const QRectF at = HistoryWindow::buttonRect();
      // The kind alone is enough for a key, since title, place and colours follow from it or are
      // fixed. The region is 2 points wider on each side to hold the stroke along the button's
      // edge.
      window_->rowPictures().draw(canvas, QStringLiteral("b%1").arg(int(r.button)), at.adjusted(-2, -2, 2, 2), [&](KCanvas& c) {
        c.setStrokeColor(QColor(150, 150, 150));
        c.stroke(shapes.button);
        drawText(c, buttonTitle(r.button), at, shapes.small, QColor(40, 40, 40), KTextCell::Alignment::centre);
      });
    }
  }

 protected:
  // The button acts on the press, not on the release. The place is tested against the same
  // rectangle it is drawn in, and then the model is asked whether this row has a button at all, as
  // that spot is blank in rows without one.
  void mousePressEvent(QMouseEvent* event) override {
    if (window_ && event->button() == Qt::LeftButton && HistoryWindow::buttonRect().contains(event->position()) &&
        window_->model()->rowAt(row_).button != HistoryButton::None) {
      event->accept();
      window_->model()->press(row_);
      return;
    }
    // Left unaccepted, the press goes on to the parent widget, so a click elsewhere in the row is
    // not lost to the table.
    event->ignore();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip && window_) {
      // Made on hover, from the record as it is now.
      const QString tip = quill::PlainToolTip(window_->model()->toolTipText(row_));
      // Takes away a tip that may still be showing from another row.
      if (tip.isEmpty()) QToolTip::hideText();
      else QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
      return true;
    }
    return KView::event(e);
  }

 private:
  QPointer<HistoryWindow> window_;
  qint64 row_ = -1;
};

}  // namespace

// Serves the table as data source and delegate and the model as listener, so one object turns
// model changes into table updates. Its pointer to the window is weak: once the window is gone it
// reports no rows and ignores changes.
class HistoryTableSource final : public KTableViewDataSource, public KTableViewDelegate, public HistoryTableModel::Listener {
 public:
  explicit HistoryTableSource(HistoryWindow* window) : window_(window) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return window_ ? window_->model()->rowCount() : 0; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    return reusedRowCell<HistoryCell>(table, kCellId, kRowHeight, window_.data(), row);
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  void rowInserted(qsizetype) override { reload(); }
  void rowChanged(qsizetype row) override {
    // Only this row is drawn again. The number of rows is the same, so the empty state need not be
    // looked at.
    if (window_) window_->table()->reloadDataForRowIndexes(KIndexSet{row});
  }
  void reloaded() override { reload(); }

 private:
  void reload() {
    if (window_) window_->rowsChanged();
  }
  QPointer<HistoryWindow> window_;
};

// In the cell's coordinates, and shared by the outline, the drawing and the hit test, so the three
// cannot drift apart. It starts 12 points after the date column, which ends at 808.
QRectF HistoryWindow::buttonRect() { return QRectF(820, 1, 85, 15); }

HistoryWindow::HistoryWindow(std::shared_ptr<HistoryTableModel> model, QWidget* parent)
    : KWindow(QRectF(0, 0, kWidth, 480), parent), model_(std::move(model)) {
  setWindowTitle(tr("Operations"));
  setMinSize(QSizeF(kWidth, 240));
  auto* content = new KView(QRectF(0, 0, kWidth, 480));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 10, 20, 10);
  auto* label = new QLabel(tr("Monitor the running and last actions, you can stop, revert and repeat them."), content);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);

  // 40 narrower than the window, for the layout's margins of 20 on each side.
  const DrawnTable drawn = makeDrawnTable(QStringLiteral("History"), QSizeF(kWidth - 40, 380), kRowHeight);
  scroll_ = drawn.scroll;
  table_ = drawn.table;
  source_ = std::make_shared<HistoryTableSource>(this);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  layout->addWidget(scroll_, 1);
  // The model is shared and may outlive the window, so the destructor takes this listener away
  // again.
  model_->setListener(std::static_pointer_cast<HistoryTableModel::Listener>(source_));

  const EmptyState empty = makeEmptyState(tr("No Operations History"), scroll_);
  empty_ = empty.words;
  emptyPicture_ = empty.picture;
  scroll_->installEventFilter(this);

  clean_ = new QPushButton(tr("Delete Operation History"), content);
  clean_->setObjectName(QStringLiteral("HistoryClean"));
  clean_->setFixedWidth(200);
  // The manual, through the responder chain to whoever opens it (no target of its own).
  help_ = new KButton(QRectF(0, 0, 24, 24));
  help_->setTitle(QStringLiteral("?"));
  help_->setToolTip(tr("Help"));
  help_->setAction("Manual:");
  help_->setFixedSize(24, 24);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(clean_);
  bottom->addStretch(1);
  bottom->addWidget(help_);
  layout->addLayout(bottom);
  connect(clean_, &QPushButton::clicked, this, [this] { askToClean(); });
  // After the table and the empty state are made, since it uses both; the model may already hold
  // rows when the window opens.
  rowsChanged();
}

HistoryWindow::~HistoryWindow() { model_->setListener({}); }

bool HistoryWindow::showsEmptyState() const { return empty_ && !empty_->isHidden(); }

void HistoryWindow::setEmptyPicture(const KImage& picture) {
  picture_ = picture;
  emptyPicture_->setImage(picture);
  // Sets the picture's visibility anew: it shows only when there is an image and the table has no
  // rows.
  rowsChanged();
}

void HistoryWindow::rowsChanged() {
  table_->reloadData();
  const bool none = model_->rowCount() == 0;
  placeEmptyState();
  empty_->setVisible(none);
  emptyPicture_->setVisible(none && !picture_.isNull());
}

// A temporary made from the two kept pointers, just to share the placing. `hasPicture` stays false
// in it, which does no harm because place() does not read it.
void HistoryWindow::placeEmptyState() { EmptyState{empty_, emptyPicture_}.place(scroll_->size()); }

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize) placeEmptyState();
  return KWindow::eventFilter(watched, event);
}

void HistoryWindow::askToClean() {
  const qsizetype finished = model_->finishedCount();
  // With nothing finished there is nothing to delete, so no question is put.
  if (finished == 0) return;
  // Window-modal and answered later: the main thread never waits on the question.
  auto* question = new QMessageBox(QMessageBox::Question, tr("Delete Operation History"), HistoryTableModel::cleanQuestion(finished),
                                   QMessageBox::Cancel, this);
  question->setTextFormat(Qt::PlainText);
  QPushButton* remove = question->addButton(tr("Delete"), QMessageBox::DestructiveRole);
  // The box frees itself once answered; nothing else here keeps or deletes it.
  question->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<HistoryWindow> self(this);
  connect(question, &QMessageBox::finished, this, [self, question, remove](int) {
    // The code passed to the slot is ignored, as it says nothing dependable for an added button;
    // the clicked button is compared instead. Cancel and Escape therefore both leave the history
    // as it is.
    if (!self || question->clickedButton() != remove) return;
    (void)self->model_->cleanFinished();
    // The callback is optional, and is told only of a confirmed deletion, not of the question
    // being opened.
    if (self->usage_) self->usage_(QStringLiteral("Advanced_CleanAll"));
  });
  question->open();
}

}  // namespace skylark
