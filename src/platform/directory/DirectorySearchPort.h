// A server search of people by the start of their names or addresses: an LDAP directory, an
// Exchange address list. The composer's completion asks it once the typed text has settled.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace skylark {

// One person a directory found: a display name (possibly empty) and one address.
struct DirectoryPerson {
  QString name, mail;
  bool operator==(const DirectoryPerson&) const = default;
};

class DirectorySearchPort {
 public:
  virtual ~DirectorySearchPort() = default;
  // Starts a search for `text`; `done` runs once on the main queue with what was found (nothing
  // when the search failed or there is nothing to search), possibly inside this call. The id
  // cancels it.
  virtual std::uint64_t search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) = 0;
  // A cancelled search's `done` never runs. Main thread.
  virtual void cancel(std::uint64_t id) = 0;
};

}  // namespace skylark
