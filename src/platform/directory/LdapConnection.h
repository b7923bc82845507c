// One connection to a directory server, used from one worker thread at a time: connect, TLS
// (ldaps:// or StartTLS, the certificate checked), a simple bind, then bounded searches of people
// by the start of their first name, last name or address. Blocking: never on the main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/directory/DirectorySearchPort.h"
#include "platform/directory/LdapSettings.h"
#include "platform/foundation/Error.h"

typedef struct ldap LDAP;
struct ldap_conncb;

namespace skylark {

inline const QString kDirectoryErrorDomain = QStringLiteral("com.skylark.directory");

class LdapConnection {
 public:
  enum Code { Settings = 1, Connect, Tls, Bind, Search, Cancelled, TimedOut };
  // What one search may cost, whatever the server does.
  struct Limits {
    int maxEntries = 100;                          // asked of the server and enforced here
    std::chrono::milliseconds timeLimit{5000};     // asked of the server, and our own deadline
    std::chrono::milliseconds connectTimeout{5000};
    // How soon a cancel is seen: a newer text abandons the older search on the server well
    // within 100 ms.
    std::chrono::milliseconds tick{40};
    int maxMessageBytes = 1 << 20;                 // one answer message of the server
    int maxNameChars = 256;
    int maxMailChars = 320;
  };

  LdapConnection(LdapSettings settings, Limits limits);
  ~LdapConnection();
  LdapConnection(const LdapConnection&) = delete;
  LdapConnection& operator=(const LdapConnection&) = delete;

  // Connects, secures the link and binds; nothing is sent in the clear but the StartTLS request.
  Error open();
  bool isOpen() const { return ld_ != nullptr; }
  QString baseDn() const { return base_; }

  struct Found {
    QList<DirectoryPerson> people;
    Error error;
  };
  // People whose first name, last name or address starts with `text` (ignoring case): first-name
  // matches first, then last-name, then address ones, each address once, at most maxEntries.
  // `cancelled` is asked at every tick; a cancelled search is abandoned on the server and ends
  // with a Cancelled error. A failed link is closed (the next search opens it again).
  Found search(const QString& text, const std::function<bool()>& cancelled);

  // The one filter of a search: every character the filter syntax gives meaning to in `text` is
  // escaped (RFC 4515), so typed text can never widen or break it.
  static QByteArray filterFor(const QString& text);

 private:
  void close();
  Error openSteps();
  Error fail(int code, const QString& what, int ldapCode);

  LdapSettings settings_;
  Limits limits_;
  LDAP* ld_ = nullptr;
  QString base_;
  // libldap tells it the socket it opened (and keeps a pointer to it for the handle's life).
  std::unique_ptr<ldap_conncb> socketSeen_;
  std::atomic<int> socket_{-1};
  // Shuts the socket down when a blocking step outlives its limit: libldap's TLS hand-shake and
  // its reads of a TLS record wait for a silent server for ever.
  class Watchdog;
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace skylark
