// The composer's look-up in the Exchange accounts' directories while an address is typed: a
// ResolveNames of the text on each enabled account (each on a connection of its own, ended when
// the search is cancelled), the answers merged in the accounts' order, one row per address. A new
// search ends the one before it: the newest text wins. Made with make_shared.
#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

#include "backends/exchange/ews/ExchangeDirectory.h"
#include "platform/directory/DirectorySearchPort.h"

namespace skylark {

class ExchangeNameSearch final : public DirectorySearchPort, public std::enable_shared_from_this<ExchangeNameSearch> {
 public:
  using Directories = std::function<QList<std::shared_ptr<ews::ExchangeDirectory>>()>;
  explicit ExchangeNameSearch(Directories directories = {}) : directories_(std::move(directories)) {}
  // The accounts' directories, asked at each search (main thread).
  void setDirectories(Directories directories) { directories_ = std::move(directories); }

  // Main thread. No text or no account: nothing found, at once and without a request.
  std::uint64_t search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) override;
  void cancel(std::uint64_t id) override;
  // Searches still waiting for an account's answer (for tests).
  int running() const { return int(searches_.size()); }

 private:
  struct Search {
    std::function<void(QList<DirectoryPerson>)> done;
    QList<QPair<std::shared_ptr<ews::ExchangeDirectory>, std::uint64_t>> calls;
    QList<QList<DirectoryPerson>> answers;  // by account, in the directories' order
    int waiting = 0;
  };
  void answered(std::uint64_t id, qsizetype slot, const Error& error, const QList<ews::EXResolution>& found);
  void end(std::uint64_t id, bool deliver);

  Directories directories_;
  QHash<std::uint64_t, std::shared_ptr<Search>> searches_;
  std::uint64_t next_ = 0;
};

}  // namespace skylark
