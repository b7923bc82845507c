// The global address list without its window: a search asks every Exchange account's directory
// at once, each for at most ten seconds; a newer text cancels the older requests and drops what
// they would still bring. The rows are the answers of the accounts, in the accounts' order, as
// they come. "Add" copies a person, or a list with its members, into the address store without
// waiting for it. Main thread; the controller outlives its windows.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "backends/exchange/ews/ExchangeDirectory.h"
#include "contacts/store/AddressCompletionSource.h"

class QTimer;

namespace skylark {

class GalController : public std::enable_shared_from_this<GalController> {
 public:
  static constexpr std::chrono::milliseconds kAccountLimit{10000};
  struct Ports {
    // The enabled Exchange accounts' directories, in the registry's order; asked at each search.
    std::function<QList<std::shared_ptr<ews::ExchangeDirectory>>()> directories;
    std::shared_ptr<AddressCompletionSource> store;
    // The longest one account is waited for.
    std::chrono::milliseconds accountLimit = kAccountLimit;
  };

  // The row's "Add" button: shown, pressed and waiting (disabled), hidden (stored, or nothing to
  // store), or disabled for good (a list whose account is gone).
  enum class AddState { Shown, Adding, Hidden, Stuck };
  struct Row {
    ews::EXResolution entry;
    AddState add = AddState::Shown;
    QString note;  // what went wrong with the row's Add, said in the row
  };

  static std::shared_ptr<GalController> create(Ports ports);
  ~GalController();
  GalController(const GalController&) = delete;
  GalController& operator=(const GalController&) = delete;

  // Starts the search for the text (trimmed). A blank text empties the rows at once and asks no
  // server. `done` runs once, on the main queue, when this search is over or a newer one took
  // its place.
  void ReloadForSearch(const QString& text, std::function<void()> done = {});
  // The rows become these entries (each checked against the store), and the window is told.
  void ReloadTable(const QList<ews::EXResolution>& entries);

  QString search() const { return search_; }
  quint64 generation() const { return generation_; }
  // The searches of the current text still running: the spinner turns while there are any.
  int running() const;
  qsizetype rowCount() const { return rows_.size(); }
  const Row& rowAt(qsizetype row) const { return rows_.at(row); }
  const QList<Row>& rows() const { return rows_; }

  // The row's "Add". Nothing happens unless its button is shown.
  void add(qsizetype row);

  // Called on the main queue after the rows or the running count changed: the newest window's.
  // A window going away clears only its own, so an older window closed late leaves a newer alone.
  void setChanged(const void* owner, std::function<void()> changed) {
    changedOwner_ = owner;
    changed_ = std::move(changed);
  }
  void clearChanged(const void* owner) {
    if (owner == changedOwner_) setChanged(nullptr, {});
  }

  // Whether the store holds the entry: a list as a group by its address, a person by address.
  static bool stored(const AddressSnapshot& snapshot, const ews::EXResolution& entry);

 private:
  explicit GalController(Ports ports);
  struct Asked {
    std::shared_ptr<ews::ExchangeDirectory> directory;
    std::uint64_t id = 0;
    bool answered = false;
    QList<ews::EXResolution> found;
    QTimer* limit = nullptr;
  };
  struct Generation {
    quint64 number = 0;
    QList<Asked> asked;
    std::function<void()> done;
  };
  void answered(quint64 generation, qsizetype index, QList<ews::EXResolution> found);
  void endCurrent(bool cancel);
  static void dropLimit(Asked& asked);
  void publishAnswers();
  void storeChanged();
  qsizetype rowOf(const QString& account, const QString& mail) const;
  void setState(const QString& account, const QString& mail, AddState state, const QString& note = {});
  void addList(const Row& row);
  void notify();

  Ports ports_;
  QString search_;
  quint64 generation_ = 0;
  Generation current_;
  QList<Row> rows_;
  std::function<void()> changed_;
  const void* changedOwner_ = nullptr;
  bool observing_ = false;
};

}  // namespace skylark
