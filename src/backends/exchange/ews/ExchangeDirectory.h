// One Exchange account's directory as the global address list asks it: a name resolution that a
// newer search cancels, and the expansion of a distribution list into its members.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "backends/exchange/ews/EXResolution.h"
#include "platform/foundation/Error.h"

namespace skylark::ews {

class ExchangeDirectory {
 public:
  using Resolved = std::function<void(Error, QList<EXResolution>)>;
  using Expanded = std::function<void(Error, QList<EXMailbox>)>;
  virtual ~ExchangeDirectory() = default;
  // The account's address: what the entries it finds are stored under.
  virtual QString accountMail() const = 0;
  // Starts resolving the text; `done` runs once on the main queue, never inside this call, and
  // never once the id was cancelled. Main thread.
  virtual std::uint64_t resolve(const QString& text, Resolved done) = 0;
  virtual void cancel(std::uint64_t id) = 0;
  // Expands the list of that address on the account's own queue; `done` runs on the main queue.
  virtual void expand(const QString& mail, Expanded done) = 0;
};

}  // namespace skylark::ews
