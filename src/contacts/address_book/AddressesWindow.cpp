#include "contacts/address_book/AddressesWindow.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "model/AddressModel.h"
#include "model/RoundedImage.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

const AddressesTableModel::ColumnSpec kColumns[AddressesTableModel::ColumnCount] = {
    {"ADDRESS_TABLEHEADER_ACC_IMAGE", "", 30, 30, 30},
    {"ADDRESS_TABLEHEADER_ADDRESS_NAME", "Name", 20, 180, 250},
    {"ADDRESS_TABLEHEADER_ADDRESS_MAIL", "Mail", 20, 250, 350},
    {"ADDRESS_TABLEHEADER_ADDRESS_COUNT", "", 16, 20, 30},
    {"ADDRESS_TABLEHEADER_ADDRESS_ACCOUNTNAME", "Account", 30, 250, 300},
    {"ADDRESS_TABLEHEADER_ADDRESS_PROVIDERICON", "", 16, 16, 16},
    {"ADDRESS_TABLEHEADER_ADDRESS_BUTTON", "", 73, 73, 73},
};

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

}  // namespace

const AddressesTableModel::ColumnSpec& AddressesTableModel::spec(int column) { return kColumns[std::clamp(column, 0, ColumnCount - 1)]; }

AddressesTableModel::AddressesTableModel(std::shared_ptr<AddressBookController> controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(std::move(controller)) {}

int AddressesTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !controller_ ? 0 : int(controller_->rowCount());
}

int AddressesTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AddressesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Read from the snapshot's columns: no record is made for a painted cell.
  using S = AddressSnapshot;
  const S& s = controller_->shown();
  const qsizetype at = controller_->recordOf(index.row());
  const bool ranked = s.rank(at) > 0;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Name: {
        const QStringView name = s.text(at, S::TextFull);
        return name.isEmpty() ? tr("<Unknown>") : name.toString();
      }
      case Mail: return s.text(at, S::TextMail).toString();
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
    const quint64 key = picture.cacheKey() * 2 + (avatar ? 1 : 0);
    if (const auto it = scaled_.constFind(key); it != scaled_.cend()) return *it;
    const QImage small = RoundedImage(picture, 16, avatar ? 20 : 2);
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
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return tr(kColumns[section].title);
  return {};
}

void AddressesTableModel::reset() {
  beginResetModel();
  endResetModel();
}

void AddressesTableModel::removed(qsizetype row) {
  // The controller has dropped the row already; the view is told after the fact, in one step.
  beginResetModel();
  endResetModel();
  (void)row;
}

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
  auto* strip = new QWidget(content);
  strip->setObjectName(QStringLiteral("AddressesToolbar"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(8, 6, 8, 6);
  stripLayout->addStretch(1);
  search_ = new QLineEdit(strip);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(tr("Search Address"));
  search_->setClearButtonEnabled(true);
  search_->setFixedSize(240, 25);
  stripLayout->addWidget(search_);
  layout->addWidget(strip);

  model_ = new AddressesTableModel(controller_, this);
  table_ = new QTableView(content);
  table_->setModel(model_);
  table_->setAlternatingRowColors(true);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->verticalHeader()->hide();
  table_->setIconSize(QSize(16, 16));
  table_->verticalHeader()->setDefaultSectionSize(20);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(16);
  header->setSortIndicatorShown(false);
  header->setSectionsClickable(true);
  for (int c = 0; c < AddressesTableModel::ColumnCount; ++c) {
    const auto& s = AddressesTableModel::spec(c);
    header->resizeSection(c, s.width);
    if (s.minWidth == s.maxWidth) header->setSectionResizeMode(c, QHeaderView::Fixed);
  }
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int oldSize, int newSize) { clampWidth(section, oldSize, newSize); });
  connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == AddressesTableModel::Info) showInfoMenu(index.row());
  });
  layout->addWidget(table_, 1);

  empty_ = new QLabel(tr("No Addresses Imported"), table_->viewport());
  empty_->setAlignment(Qt::AlignCenter);
  QFont font = empty_->font();
  font.setPointSize(23);
  font.setWeight(QFont::Light);
  empty_->setFont(font);
  empty_->setStyleSheet(QStringLiteral("color: #bcc0c4"));
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

  pause_.setSingleShot(true);
  pause_.setInterval(kSearchPauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { searchNow(); });
  connect(search_, &QLineEdit::textEdited, this, [this](const QString&) { pause_.start(); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { searchNow(); });
  // The clear button empties the field without an edit: that is the cancel.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty() && !controller_->searchText().isEmpty()) searchNow();
  });

  controller_->setRowsChanged([this] { rowsChanged(); });
  controller_->setRowRemoved([this](qsizetype row) {
    model_->removed(row);
    rowsChanged();
  });
  // A new window starts with an empty field; the rows keep the last search until the next one.
  rowsChanged();
}

AddressesWindow::~AddressesWindow() {
  controller_->setRowsChanged({});
  controller_->setRowRemoved({});
}

void AddressesWindow::searchNow() {
  pause_.stop();
  controller_->search(search_->text());
}

void AddressesWindow::rowsChanged() {
  model_->reset();
  const bool none = controller_->rowCount() == 0;
  empty_->setVisible(none);
  if (none) empty_->setGeometry(table_->viewport()->rect());
  const auto& sort = controller_->sortDescriptors();
  QHeaderView* header = table_->horizontalHeader();
  header->setSortIndicatorShown(!sort.isEmpty());
  if (!sort.isEmpty())
    header->setSortIndicator(columnOf(sort.first().key), sort.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void AddressesWindow::headerClicked(int section) {
  if (const auto key = sortKeyOf(section)) controller_->sortBy(*key);
  else rowsChanged();  // the indicator stays where the last sortable column put it
}

void AddressesWindow::clampWidth(int section, int, int newSize) {
  const auto& s = AddressesTableModel::spec(section);
  const int bounded = std::clamp(newSize, s.minWidth, s.maxWidth);
  if (bounded != newSize) table_->horizontalHeader()->resizeSection(section, bounded);
}

QMenu* AddressesWindow::showInfoMenu(int row) {
  if (row < 0 || row >= controller_->rowCount()) return nullptr;
  const AddressPtr address = controller_->rowAt(row);
  table_->selectRow(row);
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu(QStringLiteral("AddressesforMessageInfo"), this);
  for (const AddressBookController::MenuItem& item : AddressBookController::infoMenu(address)) {
    QAction* action = menu_->addAction(item.title);
    connect(action, &QAction::triggered, this, [this, command = item.command, address] { controller_->perform(command, address); });
  }
  const QRect cell = table_->visualRect(model_->index(row, AddressesTableModel::Info));
  menu_->popup(table_->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 5)));
  return menu_;
}

}  // namespace skylark
