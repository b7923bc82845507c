/*
 * Shows the address book as a searchable, sortable table and hands clicks to the controller. When
 * the controller reports a change, rowsChanged() resets the model and reloads the table; the table
 * then asks AddressesTableSource for its cells, and an AddressCell paints what
 * AddressesTableModel::data() answers for its row and column. Model and window share one
 * controller and keep no copy of the rows, so a row number holds only until the rows next change.
 * The controller in turn holds callbacks into the window, which the destructor clears.
 */
#include "contacts/address_book/AddressesWindow.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "model/AddressModel.h"
#include "model/RoundedImage.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KSearchStrip.h"
#include "platform/ui/KTableHeaderView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

// Entries stand in the order of the Column enum, since spec() and headerData() index this array by
// column number; a new column needs its place in both. The three numbers are minimum, initial and
// maximum width, so equal ones, as in 73, 73, 73, leave no room for resizing.
const AddressesTableModel::ColumnSpec kColumns[AddressesTableModel::ColumnCount] = {
    {"ADDRESS_TABLEHEADER_ACC_IMAGE", "", 30, 30, 30},
    {"ADDRESS_TABLEHEADER_ADDRESS_NAME", "Name", 20, 180, 250},
    {"ADDRESS_TABLEHEADER_ADDRESS_MAIL", "Mail", 20, 250, 350},
    {"ADDRESS_TABLEHEADER_ADDRESS_COUNT", "", 16, 20, 30},
    {"ADDRESS_TABLEHEADER_ADDRESS_ACCOUNTNAME", "Account", 30, 250, 300},
    {"ADDRESS_TABLEHEADER_ADDRESS_PROVIDERICON", "", 16, 16, 16},
    {"ADDRESS_TABLEHEADER_ADDRESS_BUTTON", "", 73, 73, 73},
};

// Turns a clicked column into a sort key. The picture columns and the Info column give nullopt,
// which headerClicked() takes as "not sortable".
std::optional<AddressBookController::SortKey> sortKeyOf(int column) {
  using K = AddressBookController::SortKey;
  switch (column) {
    case AddressesTableModel::Name: return K::Name;
    case AddressesTableModel::Mail: return K::Mail;
    case AddressesTableModel::Count: return K::Rank;
    case AddressesTableModel::Account: return K::Account;
    default: return std::nullopt;
  }
}

// The inverse of sortKeyOf(), used to place the sort indicator; a key added to one switch belongs
// in the other too. Rank and Count are the same pair under two names.
int columnOf(AddressBookController::SortKey key) {
  using K = AddressBookController::SortKey;
  switch (key) {
    case K::Name: return AddressesTableModel::Name;
    case K::Mail: return AddressesTableModel::Mail;
    case K::Rank: return AddressesTableModel::Count;
    case K::Account: return AddressesTableModel::Account;
  }
  return -1;
}


// Given to the table both as its row height and through uniformRowHeight(), so the two cannot
// differ.
constexpr double kRowHeight = 20;

// One column's cell of a row, drawn from the table model's data, so what the model answers is
// what is drawn: a picture, a text, or the Info button. It is reused by its column's identifier.
class AddressCell final : public KView {
 public:
  AddressCell(const QRectF& frame, AddressesWindow* window, int column) : KView(frame), window_(window), column_(column) {
    // The view id must equal the column's identifier, because makeViewWithIdentifier() is asked
    // for a reusable cell by that string.
    setViewId(QString::fromLatin1(AddressesTableModel::spec(column).identifier));
  }
  // A reused cell still carries the picture of its former row, hence the repaint with the new
  // number.
  void setRow(qint64 row) {
    row_ = row;
    setNeedsDisplay();
  }
  qint64 row() const { return row_; }
  int column() const { return column_; }

  void drawRect(KCanvas& canvas, const QRectF&) override {
    // The row number may be out of date when the paint comes: the list can have shrunk since
    // setRow(), and a new cell starts at -1. Such a cell draws nothing.
    if (!window_ || row_ < 0 || row_ >= window_->model()->rowCount()) return;
    const QModelIndex index = window_->model()->index(int(row_), column_);
    const QRectF at = bounds();
    if (column_ == AddressesTableModel::Info) {
      // The border is made of two fills: a grey rounded rectangle, then a lighter one inset by 1
      // that leaves a grey edge. In a 73 by 20 cell the button is 57 by 16 and the light part 55
      // by 14.
      const QRectF button = at.adjusted(8, 2, -8, -2);
      canvas.setFillColor(QColor(200, 200, 200));
      canvas.fill(KPath::roundedRect(button, 4, 4));
      canvas.setFillColor(QColor(252, 252, 252));
      canvas.fill(KPath::roundedRect(button.adjusted(1, 1, -1, -1), 3, 3));
      KTextCell title(index.data().toString(), KFont::system(11), QColor(40, 40, 40));
      title.setAlignment(KTextCell::Alignment::centre);
      canvas.drawText(title, button.adjusted(2, 1, -2, -1));
      return;
    }
    const QVariant picture = index.data(Qt::DecorationRole);
    // A missing picture comes back as an invalid variant, so the code falls through to the text
    // branch, where the picture columns have no text either and the cell stays blank.
    if (picture.isValid()) {
      const QImage image = picture.value<QImage>();
      const QSizeF size(16, 16);
      // Centres the 16-point picture; in a 30 by 20 cell it lands at x 7, y 2.
      const QRectF dest((at.width() - size.width()) / 2, (at.height() - size.height()) / 2, size.width(), size.height());
      canvas.drawImage(KImage(image), dest, QRectF(QPointF(0, 0), QSizeF(image.size())), KCompositing::sourceOver, 1.0, true);
      return;
    }
    const QString text = index.data().toString();
    if (text.isEmpty()) return;
    const bool bold = index.data(Qt::FontRole).value<QFont>().bold();
    KTextCell cell(text, bold ? KFont::boldSystem(12) : KFont::system(12), QColor(20, 20, 20));
    cell.setTruncatesLastVisibleLine(true);
    if (column_ == AddressesTableModel::Count) cell.setAlignment(KTextCell::Alignment::right);
    // Leaves 3 points free at either side. The lower bound of 0 keeps a cell narrower than 6
    // points from getting a negative width.
    canvas.drawText(cell, QRectF(3, 2, std::max(0.0, at.width() - 6), at.height() - 3));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press on the Info button pops up its menu; on any other cell the table selects the row.
    if (window_ && column_ == AddressesTableModel::Info && event->button() == Qt::LeftButton) {
      event->accept();
      window_->showInfoMenu(int(row_));
      return;
    }
    // Ignoring the event lets Qt pass it on to the parent widget, which is how a press on an
    // ordinary cell gets to the table.
    event->ignore();
  }

 private:
  QPointer<AddressesWindow> window_;
  int column_;
  qint64 row_ = -1;
};

}  // namespace

// Joins the table to the window as data source and delegate in one object. The table is handed
// shared pointers to it, so the window is held through a QPointer and its absence is answered with
// zero rows or an empty string.
class AddressesTableSource final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit AddressesTableSource(AddressesWindow* window) : window_(window) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return window_ ? window_->model()->rowCount() : 0; }
  KView* viewForTableColumn(KTableView& table, const QString& identifier, qint64 row) override {
    const int column = table.columnWithIdentifier(identifier);
    if (column < 0) return nullptr;
    // A reused view has the right column already, because identifiers are unique per column and
    // column_ is fixed at construction; just the row has to be set. The cast also gives null when
    // nothing can be reused, and then a new cell is made.
    auto* cell = dynamic_cast<AddressCell*>(table.makeViewWithIdentifier(identifier));
    if (!cell) cell = new AddressCell(table.frameOfCellAtColumn(column, row), window_, column);
    cell->setRow(row);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  // Typing in the table finds rows by mail address, whichever column is sorted.
  QString typeSelectStringForTableColumn(KTableView&, const QString&, qint64 row) override {
    return window_ ? window_->model()->index(int(row), AddressesTableModel::Mail).data().toString() : QString();
  }
  void didClickTableColumn(KTableView&, int column) override {
    if (window_) window_->headerClicked(column);
  }

 private:
  QPointer<AddressesWindow> window_;
};

// Out-of-range columns are clamped instead of refused: -1 gives the Avatar entry, 7 the Info
// entry.
const AddressesTableModel::ColumnSpec& AddressesTableModel::spec(int column) { return kColumns[std::clamp(column, 0, ColumnCount - 1)]; }

AddressesTableModel::AddressesTableModel(std::shared_ptr<AddressBookController> controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(std::move(controller)) {}

int AddressesTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a question about children of a cell, and a flat table has none. A null
  // controller also counts as zero rows, which data() relies on.
  return parent.isValid() || !controller_ ? 0 : int(controller_->rowCount());
}

int AddressesTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AddressesTableModel::data(const QModelIndex& index, int role) const {
  // This check also covers a null controller, as rowCount() is then 0; the lines below use
  // controller_ without testing it again.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Read from the snapshot's columns: no record is made for a painted cell.
  using S = AddressSnapshot;
  const S& s = controller_->shown();
  // A row is a position in the list as shown, while the snapshot is indexed by record; recordOf()
  // translates, and s must be read with at, not with the row.
  const qsizetype at = controller_->recordOf(index.row());
  const bool ranked = s.rank(at) > 0;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Name: {
        const QStringView name = s.text(at, S::TextFull);
        return name.isEmpty() ? tr("<Unknown>") : name.toString();
      }
      case Mail: return s.text(at, S::TextMail).toString();
      // A rank of 0 is shown as an empty cell, not as "0".
      case Count: return ranked ? QVariant(QString::number(s.rank(at))) : QVariant();
      case Account: return s.text(at, S::TextAccount).toString();
      case Info: return tr("Info");
      default: return {};
    }
  }
  if (role == Qt::DecorationRole && (index.column() == Avatar || index.column() == Source)) {
    // The avatar as a 16-point circle, the source's picture with slightly rounded corners;
    // scaled once per picture, not per painted cell.
    const bool avatar = index.column() == Avatar;
    const QImage picture = avatar ? controller_->pictureOf(index.row()) : controller_->sourcePictureOf(index.row());
    if (picture.isNull()) return {};
    // Doubling the cache key leaves the lowest bit free to tell the two shapes apart, so one
    // picture used in both columns gets two entries: key 5 becomes 11 as avatar and 10 as source.
    const quint64 key = picture.cacheKey() * 2 + (avatar ? 1 : 0);
    if (const auto it = scaled_.constFind(key); it != scaled_.cend()) return *it;
    const QImage small = RoundedImage(picture, 16, avatar ? 20 : 2);
    // The limit is tested before the insert, so the cache can reach 257 entries; the next new
    // picture then empties it and starts again at one. Pictures still in use are simply scaled
    // anew.
    if (scaled_.size() > kScaledLimit) scaled_.clear();
    scaled_.insert(key, small);
    return small;
  }
  if (role == Qt::FontRole && ranked && (index.column() == Mail || index.column() == Count)) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (role == Qt::ToolTipRole && index.column() == Source) {
    switch (s.provider(at)) {
      case 1: return tr("From the contacts");
      case 2: return tr("From Google contacts");
      case 3: return tr("From Exchange contacts");
      default: return tr("Added by the program");
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() == Info) return int(Qt::AlignCenter);
  return {};
}

QVariant AddressesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Checked here because kColumns is indexed directly, without the clamping of spec().
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return tr(kColumns[section].title);
  return {};
}

void AddressesTableModel::reset() {
  // Nothing happens between the two calls because the rows live in the controller; the pair tells
  // attached views to drop their indexes and ask again.
  beginResetModel();
  endResetModel();
}

void AddressesTableModel::removed(qsizetype row) {
  // The controller has dropped the row already; the view is told after the fact, in one step.
  beginResetModel();
  endResetModel();
  (void)row;
}

// Builds the views from top to bottom, then connects the controller, then fills the table. The
// controller must not be null, as it is used here without a test.
AddressesWindow::AddressesWindow(std::shared_ptr<AddressBookController> controller, QWidget* parent)
    : KWindow(QRectF(0, 0, 880, 520), parent), controller_(std::move(controller)) {
  setWindowTitle(tr("Addresses"));
  setMinSize(QSizeF(480, 240));
  auto* content = new KView(QRectF(0, 0, 880, 520));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The toolbar strip: the search field at its right end.
  auto* strip = new KSearchStrip(QStringLiteral("AddressesToolbar"), tr("Search Address"), content);
  search_ = strip->field();
  layout->addWidget(strip);

  model_ = new AddressesTableModel(controller_, this);
  header_ = new KTableHeaderView(QRectF(0, 0, 880, KTableHeaderView::kHeight));
  header_->setObjectName(QStringLiteral("AddressesHeader"));
  header_->setFixedHeight(int(KTableHeaderView::kHeight));
  // The header sits in the layout above the scroll view, so it stays in place while the rows
  // scroll.
  layout->addWidget(header_);

  scroll_ = new KScrollView(QRectF(0, 0, 880, 460));
  scroll_->setObjectName(QStringLiteral("AddressesScroll"));
  scroll_->setHasVerticalScroller(true);
  scroll_->contentView()->setBackgroundColor(Qt::white);
  table_ = new KTableView(QRectF(0, 0, 880, 460));
  table_->setObjectName(QStringLiteral("AddressesTable"));
  table_->setRowHeight(kRowHeight);
  table_->setBackgroundColor(Qt::white);
  table_->setAllowsMultipleSelection(false);
  table_->setAllowsEmptySelection(true);
  std::vector<KTableColumn> columns;
  // Columns are added in enum order, so a column number from the table can be used as a model
  // column; headerClicked() and the menu's position depend on it.
  for (int c = 0; c < AddressesTableModel::ColumnCount; ++c) {
    const auto& s = AddressesTableModel::spec(c);
    columns.push_back({QString::fromLatin1(s.identifier), tr(s.title), double(s.minWidth), double(s.width), double(s.maxWidth)});
  }
  table_->setTableColumns(std::move(columns));
  table_->setHeaderView(header_);
  source_ = std::make_shared<AddressesTableSource>(this);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  scroll_->setDocumentView(table_);
  layout->addWidget(scroll_, 1);

  empty_ = new QLabel(tr("No Addresses Imported"), scroll_);
  empty_->setAlignment(Qt::AlignCenter);
  QFont font = empty_->font();
  font.setPointSize(23);
  font.setWeight(QFont::Light);
  empty_->setFont(font);
  empty_->setStyleSheet(QStringLiteral("color: #bcc0c4"));
  // The label lies over the table, so mouse events are let through to what is beneath it.
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

  strip->setSearch([this](const QString& text) { controller_->search(text); },
                   [this] { return !controller_->searchText().isEmpty(); });

  // The callbacks hold a bare pointer to this window and must go in here after the model and the
  // views exist, since rowsChanged() uses them untested.
  controller_->setRowsChanged([this] { rowsChanged(); });
  controller_->setRowRemoved([this](qsizetype row) {
    model_->removed(row);
    rowsChanged();
  });
  // A new window starts with an empty field; the rows keep the last search until the next one.
  rowsChanged();
}

AddressesWindow::~AddressesWindow() {
  // The controller is shared and may outlive the window; without clearing, its next change would
  // call into a destroyed object.
  controller_->setRowsChanged({});
  controller_->setRowRemoved({});
}

void AddressesWindow::rowsChanged() {
  model_->reset();
  table_->reloadData();
  const bool none = controller_->rowCount() == 0;
  empty_->setVisible(none);
  if (none) {
    empty_->setGeometry(scroll_->rect());
    empty_->raise();
  }
  // The indicator is set from the controller's first sort descriptor after each reload; with no
  // descriptor, column -1 stands for no indicator.
  const auto& sort = controller_->sortDescriptors();
  if (sort.isEmpty()) table_->setSortIndicator(-1, true);
  else table_->setSortIndicator(columnOf(sort.first().key), sort.first().ascending);
}

void AddressesWindow::headerClicked(int section) {
  if (const auto key = sortKeyOf(section)) controller_->sortBy(*key);
  else rowsChanged();  // the indicator stays where the last sortable column put it
}

QMenu* AddressesWindow::showInfoMenu(int row) {
  // Refuses a row that is gone, and the -1 of a cell that was never given one.
  if (row < 0 || row >= controller_->rowCount()) return nullptr;
  const AddressPtr address = controller_->rowAt(row);
  table_->SelectRow(row);
  // The old menu is deleted later, not at once, because one of its own events may still be
  // running.
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu(QStringLiteral("AddressesforMessageInfo"), this);
  for (const AddressBookController::MenuItem& item : AddressBookController::infoMenu(address)) {
    QAction* action = menu_->addAction(item.title);
    // The action keeps the address itself, not the row number, so it still acts on the right entry
    // if the rows are sorted or removed while the menu is open.
    connect(action, &QAction::triggered, this, [this, command = item.command, address] { controller_->perform(command, address); });
  }
  const QRectF rowRect = table_->rectOfRow(row);
  const QRectF column = table_->rectOfColumn(AddressesTableModel::Info);
  // Opens at the left edge of the Info column, 5 points below the row: a row ending at y 60 puts
  // the menu at y 65. popup() does not wait for a choice, so the menu can be returned while it is
  // open.
  menu_->popup(table_->mapToGlobal(QPoint(int(column.left()), int(rowRect.bottom()) + 5)));
  return menu_;
}

}  // namespace skylark
