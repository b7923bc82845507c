// The address book's rows without a window: the store's snapshot filtered by the search text on a
// worker, sorted by the header's descriptors, and the Info menu's commands. The window draws what
// it holds and hands it the user's actions. Main thread, except the filter.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "contacts/store/AddressCompletionSource.h"

namespace skylark {

class DispatchQueue;

class AddressBookController : public std::enable_shared_from_this<AddressBookController> {
 public:
  struct Ports {
    std::shared_ptr<AddressCompletionSource> store;
    // Where the filter runs; the global background queue when null.
    std::shared_ptr<DispatchQueue> worker;
    // Where its rows come back (the main queue when null).
    std::shared_ptr<DispatchQueue> main;
    std::function<void(const QString& text)> copy;  // one string on the pasteboard
    std::function<void(const AddressPtr& address)> newMessage;
    // "Remove Address": `answer(true)` for Yes.
    std::function<void(const QString& mail, std::function<void(bool)> answer)> confirmDelete;
    // The picture of a mail (the default picture when none is stored), and the picture of a
    // source by its provider (none: nothing drawn).
    std::function<QImage(const QString& mail)> picture;
    std::function<QImage(qint64 provider)> sourcePicture;
  };
  enum class SortKey { Name, Mail, Rank, Account };
  struct SortDescriptor {
    SortKey key;
    bool ascending = true;
    bool operator==(const SortDescriptor&) const = default;
  };
  enum class Command { Copy, NewMessage, Delete };
  struct MenuItem {
    QString title;
    Command command;
    bool operator==(const MenuItem&) const = default;
  };

  static std::shared_ptr<AddressBookController> create(Ports ports);

  // The rows on screen, in table order: places in the snapshot they were made from, whose
  // columns the table reads without a record per row.
  qsizetype rowCount() const { return rows_.size(); }
  const AddressSnapshot& shown() const { return *shownSnapshot_; }
  qsizetype recordOf(qsizetype row) const { return rows_.at(row); }
  // The address of a row, made now.
  AddressPtr rowAt(qsizetype row) const { return shownSnapshot_->record(rows_.at(row)); }
  // Every row's address, made now.
  QList<AddressPtr> rows() const;
  QString searchText() const { return search_; }
  // Set the text and rebuild the rows from the current snapshot (empty text: every address).
  void search(const QString& text);
  void cancelSearch() { search(QString()); }
  // The rows again from the store's current snapshot, under the current text and order.
  void rebuild();
  // The store's change notices rebuild the rows while a window shows them.
  void followStore();
  // Called on the main queue whenever the rows were replaced or one was removed (its index).
  void setRowsChanged(std::function<void()> changed) { rowsChanged_ = std::move(changed); }
  void setRowRemoved(std::function<void(qsizetype row)> removed) { rowRemoved_ = std::move(removed); }
  // Whether a rebuild is under way (a filter on the worker not yet swapped in).
  bool busy() const { return pending_ != shown_; }

  // A click on a sortable header: its descriptor first (reversed on a second click), the
  // earlier ones after it to break ties.
  void sortBy(SortKey key);
  const QList<SortDescriptor>& sortDescriptors() const { return sort_; }

  // The Info menu of a row: Copy and New Message, and Delete for the program's own addresses.
  static QList<MenuItem> infoMenu(const AddressPtr& address);
  // The pictures the avatar and source columns draw; null when there is none.
  QImage pictureOf(qsizetype row) const;
  QImage sourcePictureOf(qsizetype row) const;
  void perform(Command command, const AddressPtr& address);
  // The row of the address dropped from the table at once; the store's removal is queued.
  void removeRow(const AddressPtr& address);

  // The filter: the places of the records one of whose mail, first name, last name, full name
  // and domain begins with the text, ignoring case, in snapshot order.
  static QList<qsizetype> filter(const AddressSnapshot& snapshot, const QString& text);
  static void sortRows(const AddressSnapshot& snapshot, QList<qsizetype>& rows, const QList<SortDescriptor>& sort);

 private:
  explicit AddressBookController(Ports ports);
  void swapIn(quint64 generation, AddressSnapshotPtr snapshot, QList<qsizetype> rows);

  Ports ports_;
  QString search_;
  AddressSnapshotPtr shownSnapshot_ = AddressSnapshot::empty();
  QList<qsizetype> rows_;
  QList<SortDescriptor> sort_;
  quint64 pending_ = 0;
  quint64 shown_ = 0;
  bool following_ = false;
  std::function<void()> rowsChanged_;
  std::function<void(qsizetype)> rowRemoved_;
};

}  // namespace skylark
