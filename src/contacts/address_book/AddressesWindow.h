// The Addresses window: a toolbar strip with the search field (it searches after a pause in
// typing and on Return; its clear button cancels), the table of seven columns with a header that
// sorts four of them, and the empty state. Everything it shows comes from the address book's
// controller; it only draws and hands over clicks. Main thread.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPointer>

#include <memory>

#include "contacts/address_book/AddressBookController.h"
#include "platform/ui/KWindow.h"

class QLabel;
class QLineEdit;

namespace skylark {

class KScrollView;
class KTableHeaderView;
class KTableView;
class AddressesTableSource;

// The rows as a table model: one row per address, the Part's seven columns.
class AddressesTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Avatar, Name, Mail, Count, Account, Source, Info, ColumnCount };
  struct ColumnSpec {
    const char* identifier;
    const char* title;
    int minWidth, width, maxWidth;
  };
  static const ColumnSpec& spec(int column);

  explicit AddressesTableModel(std::shared_ptr<AddressBookController> controller, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void reset();
  void removed(qsizetype row);

 private:
  std::shared_ptr<AddressBookController> controller_;
  // The pictures at 16 points, by their source picture and column.
  static constexpr qsizetype kScaledLimit = 256;
  mutable QHash<quint64, QImage> scaled_;
};

class AddressesWindow final : public KWindow {
  Q_OBJECT
 public:
  explicit AddressesWindow(std::shared_ptr<AddressBookController> controller, QWidget* parent = nullptr);
  ~AddressesWindow() override;

  // What tests and the journeys look at and press.
  QLineEdit* searchField() const { return search_; }
  KTableView* table() const { return table_; }
  KTableHeaderView* header() const { return header_; }
  QLabel* emptyState() const { return empty_; }
  AddressesTableModel* model() const { return model_; }
  // Pops up the Info menu of a row (under its Info cell); the menu shown, or null.
  QMenu* showInfoMenu(int row);
  QMenu* infoMenu() const { return menu_; }
  const std::shared_ptr<AddressBookController>& controller() const { return controller_; }

 private:
  void rowsChanged();
  void headerClicked(int section);
  friend class AddressesTableSource;

  std::shared_ptr<AddressBookController> controller_;
  AddressesTableModel* model_ = nullptr;
  QLineEdit* search_ = nullptr;
  KTableHeaderView* header_ = nullptr;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  std::shared_ptr<AddressesTableSource> source_;
  QLabel* empty_ = nullptr;
  QPointer<QMenu> menu_;
};

}  // namespace skylark
