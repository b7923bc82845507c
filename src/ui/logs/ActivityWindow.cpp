// The activity window's table of drawn connection rows, its empty state and Stop.
#include "ui/logs/ActivityWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "logs/ActivityController.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KView.h"
#include "ui/logs/DrawnTable.h"

namespace skylark {

namespace {

// Shows the controller's connection rows in a drawn table, with a Stop button for the chosen one.
// The controller calls back when its rows change; rowsChanged() then reloads the table, restores
// the selection, and brings the empty state and Stop into line. Cells hold only a row number and
// look the row up as they draw. The window also tells the controller whether it can be seen, and
// detaches from it on destruction.
constexpr double kRowHeight = 17;
const QString kCellId = QStringLiteral("MyView_Activityx");

class ActivityCell final : public KView {
 public:
  ActivityCell(const QRectF& frame, ActivityWindow* window) : KView(frame), window_(window) { setViewId(kCellId); }
  // A reused cell still carries its former row's drawing, so a new number has to ask for a redraw.
  void setRow(qint64 row) {
    row_ = row;
    setNeedsDisplay();
  }

  void drawRect(KCanvas& canvas, const QRectF&) override {
    if (!window_) return;
    const auto& rows = window_->controller()->rows();
    // The number was given when the cell was set up and the controller's list may have become
    // shorter since; a row that is gone draws nothing.
    if (row_ < 0 || row_ >= qint64(rows.size())) return;
    const ActivityRow& r = rows[std::size_t(row_)];
    static const KFont* font = new KFont(KFont::system(11));  // kept: fonts outlive no application
    const bool selected = window_->table()->isRowSelected(row_);
    canvas.setFillColor(selected ? QColor(0xd3, 0xe2, 0xf6) : QColor(Qt::white));
    canvas.fillRect(bounds());
    if (!r.picture.isNull()) canvas.drawImage(KImage(r.picture), QRectF(0, 0, 15, 15), QRectF(), KCompositing::sourceOver, 1.0, true);
    const QColor colour = ActivityController::isIdle(r) ? QColor(Qt::darkGray) : QColor(Qt::black);
    const double w = bounds().width();
    // Addresses and folder names from servers: plain text, never markup.
    drawPlainText(canvas, r.address, QRectF(20, 1, 200, 24), *font, colour);
    drawPlainText(canvas, ActivityController::stateText(r), QRectF(220, 1, 100, 24), *font, colour);
    drawPlainText(canvas, ActivityController::operationText(r), QRectF(320, 1, 200, 24), *font, Qt::black);
    // The folder gets what is left to the right of 520: 240 points in a row 760 wide, and 0, not a
    // negative width, in a row narrower than 520.
    drawPlainText(canvas, ActivityController::folderText(r), QRectF(520, 1, std::max(0.0, w - 520), 24), *font, colour);
  }

 private:
  QPointer<ActivityWindow> window_;
  qint64 row_ = -1;
};

}  // namespace

// Data source and delegate in one object. The window owns it through a shared pointer and it
// points back weakly, so no cycle forms, and a table that asks after the window is gone is told of
// zero rows.
class ActivityTableSource final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit ActivityTableSource(ActivityWindow* window) : window_(window) {}
  qint64 numberOfRowsInTableView(KTableView&) override {
    return window_ ? qint64(window_->controller()->rows().size()) : 0;
  }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    return reusedRowCell<ActivityCell>(table, kCellId, kRowHeight, window_.data(), row);
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  void tableViewSelectionDidChange(KTableView&) override {
    if (window_) window_->selectionChanged();
  }

 private:
  QPointer<ActivityWindow> window_;
};

ActivityWindow::ActivityWindow(std::shared_ptr<ActivityController> controller, QWidget* parent)
    : KWindow(QRectF(0, 0, kWidth, 360), parent), controller_(std::move(controller)) {
  setWindowTitle(tr("Activity"));
  setMinSize(QSizeF(520, 200));
  auto* content = new KView(QRectF(0, 0, kWidth, 360));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 10);
  const DrawnTable drawn = makeDrawnTable(QStringLiteral("Activity"), QSizeF(kWidth, 310), kRowHeight);
  scroll_ = drawn.scroll;
  table_ = drawn.table;
  source_ = std::make_shared<ActivityTableSource>(this);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  layout->addWidget(scroll_, 1);

  empty_ = makeEmptyState(tr("No Activity"), scroll_);
  // The empty state's words and picture are children of the scroll view but in no layout, so they
  // must be placed by hand when it changes size.
  scroll_->installEventFilter(this);

  stop_ = new QPushButton(tr("Stop"), content);
  stop_->setObjectName(QStringLiteral("ActivityStop"));
  stop_->setToolTip(tr("Stops the operation of the chosen connection"));
  stop_->setEnabled(false);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(20, 0, 20, 0);
  bottom->addStretch(1);
  bottom->addWidget(stop_);
  layout->addLayout(bottom);
  connect(stop_, &QPushButton::clicked, this, [this] {
    (void)controller_->stop(table_->selectedRow());
    // Off at once, so a second click cannot ask again for the same stop. The next change of rows
    // or selection asks canStop() afresh.
    stop_->setEnabled(false);
  });
  QPointer<ActivityWindow> self(this);
  controller_->attach(this, [self] {
    if (self) self->rowsChanged();
  });
  // Last, because it touches the table, the empty state and Stop, which must all exist by then.
  rowsChanged();
}

ActivityWindow::~ActivityWindow() { controller_->detach(this); }

// Asks for the label's own hidden flag, not isVisible(), which would be false for as long as the
// window itself is not shown.
bool ActivityWindow::showsEmptyState() const { return empty_.words && !empty_.words->isHidden(); }

void ActivityWindow::setEmptyPicture(const KImage& picture) {
  empty_.hasPicture = !picture.isNull();
  empty_.picture->setImage(picture);
  rowsChanged();
}

void ActivityWindow::rowsChanged() {
  // Rows keep their place: the chosen one stays chosen while it is still there.
  const qint64 chosen = table_->selectedRow();
  // The selection is read before the reload and put back after it if the number is still in range:
  // with 3 rows left, 2 is chosen again and 3 is not.
  table_->reloadData();
  const qint64 count = qint64(controller_->rows().size());
  if (chosen >= 0 && chosen < count) table_->selectRowIndexes(KIndexSet{chosen}, false);
  empty_.place(scroll_->size());
  empty_.show(count == 0);
  // Called even when the same row stays chosen, since that row's operation may have ended and
  // canStop() may now answer differently.
  selectionChanged();
}

void ActivityWindow::selectionChanged() { stop_->setEnabled(controller_->canStop(table_->selectedRow())); }

bool ActivityWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize) empty_.place(scroll_->size());
  return KWindow::eventFilter(watched, event);
}

void ActivityWindow::followVisibility() {
  // Closed or minimised: the pools make no snapshots for it.
  controller_->setVisibleFor(this, isVisible() && !isMinimized());
}

void ActivityWindow::showEvent(QShowEvent* event) {
  KWindow::showEvent(event);
  followVisibility();
}

void ActivityWindow::hideEvent(QHideEvent* event) {
  KWindow::hideEvent(event);
  // False outright, not through followVisibility(): on a hide that comes from the window system,
  // isVisible() can still be true.
  controller_->setVisibleFor(this, false);
}

void ActivityWindow::changeEvent(QEvent* event) {
  KWindow::changeEvent(event);
  // Minimising and restoring arrive as a state change, and need not come with a show or hide
  // event.
  if (event->type() == QEvent::WindowStateChange) followVisibility();
}

}  // namespace skylark
