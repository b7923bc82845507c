/*
 * Shows the controller's rows in a one-column table and hands search texts and Add clicks back to
 * it. A change in the controller calls the window's callback, which reloads the table; the table
 * source then fills cells, new or reused, by row number. Cells keep no copy of a row: they hold
 * its number and a weak pointer, and read the controller again when they paint. When there are no
 * rows the scroll view is hidden, and the empty state painted by the view behind it shows.
 */
#include "contacts/directory/GalWindow.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KSearchStrip.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Templates.h"

namespace skylark {

namespace {
// The window's greys: hue 7/12 without saturation.
QColor grey(double brightness, double saturation = 0) { return QColor::fromHsvF(7.0 / 12.0, saturation, brightness, 1.0); }
// Each cell takes this as its view id and the table source asks for reusable cells by it; the two
// must stay the same for a cell to be found again.
const QString kCellId = QStringLiteral("MyView_Galx");
}  // namespace

// Eight steps of 80 ms make one turn in 640 ms. It starts hidden, in keeping with the stopped
// timer.
GalSpinner::GalSpinner(const QRectF& frame) : KView(frame) {
  timer_.setInterval(80);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 8;
    setNeedsDisplay();
  });
  hide();
}

void GalSpinner::setSpinning(bool on) {
  // The running timer is the only record of the state. The window calls this at every change, and
  // starting the timer again each time would put off its next step.
  if (on == spinning()) return;
  setVisible(on);
  if (on) timer_.start();
  else timer_.stop();
  setNeedsDisplay();
}

void GalSpinner::drawRect(KCanvas& canvas, const QRectF&) {
  if (!spinning()) return;
  const QPointF centre = bounds().center();
  // In the 20-point frame this gives 7.5; with the dots' own radius of 2 the ring reaches 9.5,
  // just inside the edge.
  const double radius = std::min(bounds().width(), bounds().height()) / 2 - 2.5;
  for (int i = 0; i < 8; ++i) {
    const double angle = i * M_PI / 4;
    const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    // How many steps ago the head passed dot i; the added 8 keeps the remainder from going
    // negative. At step 2, dot 2 has age 0 and alpha 255, dot 1 has age 1 and alpha 227, and dot 3
    // has age 7 and alpha 59.
    const int age = (step_ - i + 8) % 8;
    canvas.setFillColor(QColor(90, 90, 90, 255 - age * 28));
    canvas.fill(KPath::oval(QRectF(at.x() - 2, at.y() - 2, 4, 4)));
  }
}

GalCellView::GalCellView(const QRectF& frame, std::weak_ptr<GalController> controller)
    : KView(frame), controller_(std::move(controller)) {
  setViewId(kCellId);
  setAutoresizingMask(kViewWidthSizable);
  add_ = new BlockBtn(QRectF(frame.width() - 100, 2, 90, 18));
  add_->setObjectName(QStringLiteral("GalAdd"));
  add_->setTitle(tr("Add"));
  // The button holds its picture; the action-button drawing paints the shape and the title.
  add_->setImage(KImageRegistry::shared().imageNamed(QStringLiteral("o_cancel")));
  add_->setAutoresizingMask(kViewMinXMargin);
  add_->setBlockDrawingBlock(Templates::sharedTemplates().actionButtonBlock);
  // The row number is read when the button is pressed, not when the cell is made, so a reused cell
  // adds the row it shows now.
  add_->setActionBlock([this](KButton*) {
    if (auto c = controller_.lock()) c->add(row_);
  });
  addSubview(add_);
}

// Ties the cell to a row and sets its button from the row's state. A row out of range, or a
// controller that is gone, counts as Hidden, so the button disappears.
void GalCellView::Populate(qsizetype row) {
  row_ = row;
  auto c = controller_.lock();
  const bool present = c && row >= 0 && row < c->rowCount();
  const GalController::AddState state = present ? c->rowAt(row).add : GalController::AddState::Hidden;
  add_->setVisible(state == GalController::AddState::Shown || state == GalController::AddState::Adding ||
                   state == GalController::AddState::Stuck);
  // Adding and Stuck keep the button in sight but dead; only Shown takes a press.
  add_->setEnabled(state == GalController::AddState::Shown);
  add_->setToolTip(present ? c->rowAt(row).note : QString());
  setNeedsDisplay();
}

// The selection belongs to the row view that holds the cell; a cell not placed directly in one
// counts as not selected.
bool GalCellView::isSelected() const {
  const auto* rowView = dynamic_cast<const KTableRowView*>(parentWidget());
  return rowView && rowView->isSelected();
}

void GalCellView::drawRect(KCanvas& canvas, const QRectF&) {
  auto c = controller_.lock();
  // Checked again here because the controller's rows may have become fewer since Populate, and
  // rowAt does no range check of its own.
  if (!c || row_ < 0 || row_ >= c->rowCount()) return;
  const GalController::Row& row = c->rowAt(row_);
  // Plain text cells: whatever the server named, it is drawn as text, never read as markup.
  KTextCell name(row.entry.fullName(), KFont::system(12), grey(0.3));
  name.setTruncatesLastVisibleLine(true);
  canvas.drawText(name, QRectF(10, 2, 300, 24));
  KTextCell mail(row.entry.mail(), KFont::boldSystem(12), grey(0.3));
  mail.setTruncatesLastVisibleLine(true);
  canvas.drawText(mail, QRectF(210, 2, 300, 24));
  if (!row.note.isEmpty()) {
    // What went wrong with the Add, at the row's right end where the button was.
    KTextCell note(row.note, KFont::system(10), QColor(150, 60, 40));
    note.setAlignment(KTextCell::Alignment::right);
    note.setTruncatesLastVisibleLine(true);
    // The button begins 100 points from the right edge, so 106 leaves a gap of 6. The note is at
    // most 320 wide and never starts left of 520, past the address, which ends at 510. In a cell
    // 640 wide without the button it runs from 520 to 630; in one 420 wide its width is clamped to
    // 0.
    const double right = add_->isVisible() ? bounds().width() - 106 : bounds().width() - 10;
    canvas.drawText(note, QRectF(std::max(520.0, right - 320), 5, std::max(0.0, right - std::max(520.0, right - 320)), 18));
  }
}

// Both hooks paint the same fill, so a row's grey depends on isSelected alone, whichever of them
// the table calls.
void GalRowView::drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty) { drawSelectionInRect(canvas, dirty); }

void GalRowView::drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(grey(isSelected() ? 0.85 : 0.95));
  canvas.fillRect(dirty);
}

GalView::GalView(const QRectF& frame, QImage emblem) : KView(frame), emblem_(std::move(emblem)) {
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
}

QString GalView::emptyText() { return tr("No Global Address Contacts Found"); }

void GalView::setHasRows(bool rows) {
  if (rows == rows_) return;
  rows_ = rows;
  setNeedsDisplay();
}

void GalView::setNote(const QString& note) {
  note_ = note;
  setNeedsDisplay();
}

void GalView::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF all = bounds();
  if (rows_) {
    // Both stops are the same grey, so this comes out flat and matches the backgrounds of the
    // table and the scroll view.
    canvas.drawGradient(KPath::rect(all), {{grey(0.95), 0}, {grey(0.95), 1}}, 90);
    return;
  }
  canvas.drawGradient(KPath::rect(all), {{grey(1.0), 0}, {grey(0.85), 1}}, 90);
  KTextCell text(emptyText(), KFont::named(QStringLiteral("helvetica neue light"), 23), grey(0.77, 0.02));
  text.setAlignment(KTextCell::Alignment::centre);
  text.setTruncatesLastVisibleLine(true);
  // Everything hangs on this line. At a height of 420 it is 170: the text box spans 170 to 250,
  // the note starts at 210 and the emblem fills 86 to 170.
  const double top = all.height() / 2 - 40;
  canvas.drawText(text, QRectF(0, top, all.width(), 80));
  if (!note_.isEmpty()) {
    KTextCell note(note_, KFont::system(13), grey(0.55));
    note.setAlignment(KTextCell::Alignment::centre);
    note.setTruncatesLastVisibleLine(true);
    canvas.drawText(note, QRectF(20, top + 40, std::max(0.0, all.width() - 40), 24));
  }
  if (!emblem_.isNull()) {
    canvas.drawImage(KImage(emblem_), QRectF(all.width() / 2 - 41.5, top - 84, 84, 84), QRectF(QPointF(0, 0), QSizeF(emblem_.size())),
                     KCompositing::sourceOver, 0.4, true);
  }
}

// Answers the table from the controller without keeping it alive; once the controller is gone
// there are simply no rows.
class GalTableSource final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit GalTableSource(std::weak_ptr<GalController> controller) : controller_(std::move(controller)) {}
  qint64 numberOfRowsInTableView(KTableView&) override {
    auto c = controller_.lock();
    return c ? c->rowCount() : 0;
  }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    // A reused cell still carries its former row until Populate overwrites it.
    auto* cell = dynamic_cast<GalCellView*>(table.makeViewWithIdentifier(kCellId));
    if (!cell) cell = new GalCellView(QRectF(0, 0, table.bounds().width(), GalWindow::kRowHeight), controller_);
    auto c = controller_.lock();
    if (c && row < c->rowCount()) cell->Populate(row);
    return cell;
  }
  KTableRowView* rowViewForRow(KTableView& table, qint64) override {
    return new GalRowView(QRectF(0, 0, table.bounds().width(), GalWindow::kRowHeight));
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return GalWindow::kRowHeight; }
  bool shouldSelectRow(KTableView&, qint64) override { return true; }

 private:
  std::weak_ptr<GalController> controller_;
};

GalWindow::GalWindow(std::shared_ptr<GalController> controller, QImage emblem, QWidget* parent)
    : KWindow(QRectF(0, 0, 640, 460), parent), controller_(std::move(controller)) {
  setWindowTitle(tr("Global Address List"));
  setMinSize(QSizeF(420, 240));
  auto* content = new KView(QRectF(0, 0, 640, 460));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The toolbar: a flexible space, then the search item (the spinner and the field).
  auto* strip = new KSearchStrip(QStringLiteral("GalToolbar"), tr("Search Address"), content);
  search_ = strip->field();
  auto* slot = new QWidget(strip);  // keeps the field in place while the spinner is hidden
  slot->setFixedSize(20, 20);
  spinner_ = new GalSpinner(QRectF(0, 0, 20, 20));
  spinner_->setParent(slot);
  strip->addBeforeField(slot);
  layout->addWidget(strip);

  view_ = new GalView(QRectF(0, 0, 640, 420), std::move(emblem));
  view_->setObjectName(QStringLiteral("GalView"));
  auto* viewLayout = new QVBoxLayout(view_);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new KScrollView(QRectF(0, 0, 640, 420));
  scroll_->setObjectName(QStringLiteral("GalScroll"));
  scroll_->setHasVerticalScroller(true);
  scroll_->contentView()->setBackgroundColor(grey(0.95));
  table_ = new KTableView(QRectF(0, 0, 640, 420));
  table_->setObjectName(QStringLiteral("GalTable"));
  table_->setRowHeight(kRowHeight);
  table_->setBackgroundColor(grey(0.95));
  table_->setAllowsMultipleSelection(false);
  table_->setAllowsEmptySelection(true);
  std::vector<KTableColumn> columns;
  columns.push_back({QStringLiteral("idx"), QString(), 100, 640, 100000});
  table_->setTableColumns(std::move(columns));
  source_ = std::make_shared<GalTableSource>(controller_);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  scroll_->setDocumentView(table_);
  viewLayout->addWidget(scroll_);
  layout->addWidget(view_, 1);

  // The second callback looks at the controller's text, not the field's, so a search left by an
  // earlier window still counts while this field is empty.
  strip->setSearch([this](const QString& text) { controller_->ReloadForSearch(text); },
                   [this] { return !controller_->search().isEmpty(); });
  // Registered only after the views exist, since rowsChanged uses all of them. It takes the place
  // of an earlier window's callback.
  controller_->setChanged(this, [this] { rowsChanged(); });
  // A window opened again shows the last search's rows while its field starts empty.
  rowsChanged();
}

// The controller is shared and can outlive the window, so the callback holding this pointer has to
// go first.
GalWindow::~GalWindow() { controller_->clearChanged(this); }

GalCellView* GalWindow::cell(qsizetype row) const {
  if (row < 0 || row >= controller_->rowCount()) return nullptr;
  return dynamic_cast<GalCellView*>(table_->viewAtColumn(0, row, true));
}

// The note's source may answer differently by the time the window is shown again, so everything is
// read anew.
void GalWindow::showEvent(QShowEvent* event) {
  KWindow::showEvent(event);
  rowsChanged();
}

// Brings the whole window in line with the controller. The spinner follows the running searches
// and not the rows, so it can turn over the empty state as well as beside the first answers.
void GalWindow::rowsChanged() {
  // No source is set yet when the constructor makes its first call.
  if (noteSource_) view_->setNote(noteSource_());
  table_->reloadData();
  const bool rows = controller_->rowCount() > 0;
  view_->setHasRows(rows);
  scroll_->setVisible(rows);
  spinner_->setSpinning(controller_->running() > 0);
}

}  // namespace skylark
