#include "platform/directory/LdapConnection.h"

#include "platform/foundation/BrokenPipe.h"

#include <ldap.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <QFile>
#include <QSet>

#include <algorithm>

namespace skylark {

namespace {

using Clock = std::chrono::steady_clock;

// The system's trust store as Debian lays it out: one bundle, and the folder of single files.
const char* const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
const char* const kSystemCaFolder = "/etc/ssl/certs";
// Typed text longer than this is no prefix anybody types; it is cut before it reaches the filter.
constexpr qsizetype kMaxTextChars = 256;
// Values of one attribute looked at in one entry.
constexpr int kMaxValues = 16;

timeval timevalOf(std::chrono::milliseconds ms) {
  const auto clamped = std::max(ms, std::chrono::milliseconds(1));
  return timeval{static_cast<time_t>(clamped.count() / 1000), static_cast<suseconds_t>((clamped.count() % 1000) * 1000)};
}

QString diagnosticOf(LDAP* ld) {
  char* text = nullptr;
  if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS && text) {
    QString out = QString::fromUtf8(text).left(200);
    ldap_memfree(text);
    return out;
  }
  return {};
}

// The values of one attribute of an entry, decoded, at most kMaxValues of at most `maxChars`
// characters each (a longer value is cut: it is a name or an address no one types).
QStringList valuesOf(LDAP* ld, LDAPMessage* entry, const char* attribute, int maxChars) {
  QStringList out;
  berval** values = ldap_get_values_len(ld, entry, attribute);
  if (!values) return out;
  const int n = std::min(ldap_count_values_len(values), kMaxValues);
  for (int i = 0; i < n; ++i) {
    const berval* v = values[i];
    if (!v || !v->bv_val) continue;
    // Bytes beyond what the longest value could take in UTF-8 are never decoded.
    const auto bytes = static_cast<qsizetype>(std::min<ber_len_t>(v->bv_len, ber_len_t(maxChars) * 4 + 4));
    out << QString::fromUtf8(v->bv_val, bytes).left(maxChars + 1);
  }
  ldap_value_free_len(values);
  return out;
}

// libldap's word that it connected a socket (before any TLS) and that it closes it.
int socketOpened(LDAP*, Sockbuf* socket, LDAPURLDesc*, sockaddr*, ldap_conncb* context) {
  ber_socket_t fd = -1;
  if (ber_sockbuf_ctrl(socket, LBER_SB_OPT_GET_FD, &fd) == 1 && fd >= 0) static_cast<std::atomic<int>*>(context->lc_arg)->store(fd);
  return 0;
}

void socketClosed(LDAP*, Sockbuf*, ldap_conncb* context) {
  static_cast<std::atomic<int>*>(context->lc_arg)->store(-1);
}

// Loading the system store takes tens of milliseconds: the TLS context made for one trust (the
// system store, with or without the extra CA file) serves every later connection. A context made
// for a CA file no longer used stays alive, as connections may still hold it.
int useTrust(LDAP* ld, const QString& caFile) {
  static std::mutex mutex;
  static QString madeFor;
  static void* context = nullptr;
  std::lock_guard lock(mutex);
  if (context && madeFor == caFile) return ldap_set_option(ld, LDAP_OPT_X_TLS_CTX, context);
  const QByteArray extra = QFile::encodeName(caFile);
  int rc = LDAP_OPT_SUCCESS;
  if (!extra.isEmpty()) {
    rc = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, extra.constData());
    if (rc == LDAP_OPT_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTDIR, kSystemCaFolder);
  } else {
    rc = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, kSystemCaBundle);
  }
  const int server = 0;
  if (rc == LDAP_OPT_SUCCESS) rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &server);
  void* made = nullptr;
  if (rc == LDAP_OPT_SUCCESS && ldap_get_option(ld, LDAP_OPT_X_TLS_CTX, &made) == LDAP_OPT_SUCCESS && made) {
    context = made;
    madeFor = caFile;
  }
  return rc;
}

struct Candidate {
  DirectoryPerson person;
  int order = 3;  // 0 first name, 1 last name, 2 address matched the text; 3 none of them
};

}  // namespace

// One thread per connection, idle but for the steps it watches.
class LdapConnection::Watchdog {
 public:
  explicit Watchdog(std::atomic<int>& socket) : socket_(socket), thread_([this] { run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void arm(std::chrono::milliseconds limit) {
    {
      std::lock_guard lock(mutex_);
      deadline_ = Clock::now() + limit;
      fired_ = false;
    }
    changed_.notify_all();
  }
  // Whether the limit ran out (and the socket was shut) since arm().
  bool disarm() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    return fired_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!deadline_) {
        changed_.wait(lock);
      } else if (Clock::now() >= *deadline_) {
        if (const int fd = socket_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        fired_ = true;
        deadline_.reset();
      } else {
        changed_.wait_until(lock, *deadline_);
      }
    }
  }
  std::atomic<int>& socket_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> deadline_;
  bool fired_ = false;
  bool stop_ = false;
  std::thread thread_;
};

LdapConnection::LdapConnection(LdapSettings settings, Limits limits)
    : settings_(std::move(settings)), limits_(limits), socketSeen_(std::make_unique<ldap_conncb>()) {
  socketSeen_->lc_add = &socketOpened;
  socketSeen_->lc_del = &socketClosed;
  socketSeen_->lc_arg = &socket_;
}

LdapConnection::~LdapConnection() { close(); }

void LdapConnection::close() {
  if (!ld_) return;
  ldap_unbind_ext_s(ld_, nullptr, nullptr);
  ld_ = nullptr;
}

Error LdapConnection::fail(int code, const QString& what, int ldapCode) {
  // libldap's own limits and the watchdog's end the same wait: both say the server was silent.
  if (ldapCode == LDAP_TIMEOUT) code = TimedOut;
  QString detail = QString::fromUtf8(ldap_err2string(ldapCode));
  if (const QString diag = diagnosticOf(ld_); !diag.isEmpty()) detail += QStringLiteral(" (") + diag + QLatin1Char(')');
  close();
  return Error(kDirectoryErrorDomain, code, QStringLiteral("%1: %2").arg(what, detail), {{QStringLiteral("ldapCode"), ldapCode}});
}

QByteArray LdapConnection::filterFor(const QString& text) {
  QByteArray typed = text.left(kMaxTextChars).toUtf8();
  berval in{static_cast<ber_len_t>(typed.size()), typed.data()};
  berval out{0, nullptr};
  QByteArray escaped;
  if (ldap_bv2escaped_filter_value(&in, &out) == 0 && out.bv_val) {
    escaped = QByteArray(out.bv_val, static_cast<qsizetype>(out.bv_len));
    ber_memfree(out.bv_val);
  } else {
    // Out of memory is the only failure: escape every byte by hand rather than send it raw.
    for (const char c : typed) escaped += '\\' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
  }
  return "(&(|(objectClass=person)(objectClass=inetOrgPerson))(|(givenName=" + escaped + "*)(sn=" + escaped +
         "*)(mail=" + escaped + "*)))";
}

Error LdapConnection::open() {
  close();
  if (!watchdog_) watchdog_ = std::make_unique<Watchdog>(socket_);
  // One limit for the whole of it: connection, TLS, bind and the root entry.
  watchdog_->arm(limits_.connectTimeout);
  Error opened = openSteps();
  if (watchdog_->disarm() && !opened.ok()) {
    close();
    opened = Error(kDirectoryErrorDomain, TimedOut, QStringLiteral("The directory server did not answer within %1 ms while connecting.").arg(limits_.connectTimeout.count()));
  }
  return opened;
}

Error LdapConnection::openSteps() {
  if (!settings_.linked()) return Error(kDirectoryErrorDomain, Settings, QStringLiteral("No directory server is set."));
  QString address = settings_.server.trimmed();
  if (!address.contains(QLatin1String("://"))) address = QStringLiteral("ldaps://") + address;
  LDAPURLDesc* url = nullptr;
  if (ldap_url_parse(address.toUtf8().constData(), &url) != LDAP_URL_SUCCESS || !url)
    return Error(kDirectoryErrorDomain, Settings, QStringLiteral("The directory's address is not an LDAP address."));
  const QString scheme = QString::fromUtf8(url->lud_scheme ? url->lud_scheme : "").toLower();
  const QString host = QString::fromUtf8(url->lud_host ? url->lud_host : "");
  const bool implicitTls = scheme == QLatin1String("ldaps");
  const int port = url->lud_port > 0 ? url->lud_port : (implicitTls ? 636 : 389);
  const QString dn = QString::fromUtf8(url->lud_dn ? url->lud_dn : "");
  ldap_free_urldesc(url);
  if (!implicitTls && scheme != QLatin1String("ldap"))
    return Error(kDirectoryErrorDomain, Settings, QStringLiteral("The directory's address must start with ldaps:// or ldap://."));
  if (host.isEmpty()) return Error(kDirectoryErrorDomain, Settings, QStringLiteral("The directory's address names no server."));
  const QString uri = QStringLiteral("%1://%2:%3").arg(scheme, host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).arg(port);

  // libldap writes with plain write(): a server that hung up must give EPIPE, not SIGPIPE.
  ignoreSigPipeOnce();
  LDAP* ld = nullptr;
  if (const int rc = ldap_initialize(&ld, uri.toUtf8().constData()); rc != LDAP_SUCCESS || !ld)
    return Error(kDirectoryErrorDomain, Settings, QStringLiteral("The directory's address is not usable: %1").arg(QString::fromUtf8(ldap_err2string(rc))));
  ld_ = ld;
  const int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // A referral would send the search, and the bind's name, to a server nobody chose.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  const timeval connectLimit = timevalOf(limits_.connectTimeout);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectLimit);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &connectLimit);
  ldap_set_option(ld, LDAP_OPT_CONNECT_CB, socketSeen_.get());
  // The certificate must lead to a trusted root and name the host: the system store, plus the
  // extra CA the program trusts for its mail servers too.
  const int demand = LDAP_OPT_X_TLS_DEMAND;
  const int minimum = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
  int tlsRc = ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (tlsRc == LDAP_OPT_SUCCESS) tlsRc = ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &minimum);
  if (tlsRc == LDAP_OPT_SUCCESS) tlsRc = useTrust(ld, settings_.caFile);
  if (tlsRc != LDAP_OPT_SUCCESS) return fail(Tls, QStringLiteral("The trusted certificates could not be loaded"), tlsRc);

  if (const int rc = ldap_connect(ld); rc != LDAP_SUCCESS)
    return fail(implicitTls ? Tls : Connect, QStringLiteral("The directory server %1 could not be reached securely").arg(host), rc);
  Sockbuf* socket = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &socket) == LDAP_OPT_SUCCESS && socket) {
    ber_len_t most = static_cast<ber_len_t>(limits_.maxMessageBytes);
    ber_sockbuf_ctrl(socket, LBER_SB_OPT_SET_MAX_INCOMING, &most);
  }
  if (!implicitTls) {
    if (const int rc = ldap_start_tls_s(ld, nullptr, nullptr); rc != LDAP_SUCCESS)
      return fail(Tls, QStringLiteral("The directory server %1 gave no secure link (StartTLS)").arg(host), rc);
  }
  // Nothing leaves in the clear: without TLS in place there is no bind and no search.
  if (!ldap_tls_inplace(ld)) return fail(Tls, QStringLiteral("The link to the directory server %1 is not secure").arg(host), LDAP_CONNECT_ERROR);

  if (!settings_.user.isEmpty()) {
    QByteArray password = settings_.password.toUtf8();
    berval credentials{static_cast<ber_len_t>(password.size()), password.data()};
    const int rc = ldap_sasl_bind_s(ld, settings_.user.toUtf8().constData(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    password.fill('\0');
    if (rc != LDAP_SUCCESS) return fail(Bind, QStringLiteral("The directory server refused the sign-in"), rc);
  }

  base_ = dn;
  if (base_.isEmpty()) {
    // The server's first naming context.
    char namingContexts[] = "namingContexts";
    char* attributes[] = {namingContexts, nullptr};
    LDAPMessage* answer = nullptr;
    timeval limit = timevalOf(limits_.timeLimit);
    const int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr, &limit, 1, &answer);
    // A failed search may leave no answer at all: nothing is walked before it is checked.
    if (rc == LDAP_SUCCESS && answer) {
      if (LDAPMessage* entry = ldap_first_entry(ld, answer)) {
        const QStringList contexts = valuesOf(ld, entry, "namingContexts", 1024);
        if (!contexts.isEmpty()) base_ = contexts.first();
      }
    }
    if (answer) ldap_msgfree(answer);
    if (base_.isEmpty()) return fail(Search, QStringLiteral("The directory server names no folder of people to search"), rc == LDAP_SUCCESS ? LDAP_NO_SUCH_OBJECT : rc);
  }
  return {};
}

LdapConnection::Found LdapConnection::search(const QString& typed, const std::function<bool()>& cancelled) {
  Found found;
  const QString text = typed.trimmed().left(kMaxTextChars);
  if (text.isEmpty()) return found;
  if (!ld_) {
    found.error = open();
    if (!found.error.ok()) return found;
  }
  const QByteArray filter = filterFor(text);
  char givenName[] = "givenName", sn[] = "sn", mail[] = "mail";
  char* attributes[] = {givenName, sn, mail, nullptr};
  timeval serverLimit = timevalOf(limits_.timeLimit);
  int id = 0;
  if (const int rc = ldap_search_ext(ld_, base_.toUtf8().constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes, 0, nullptr, nullptr,
                                     &serverLimit, limits_.maxEntries, &id);
      rc != LDAP_SUCCESS) {
    found.error = fail(Search, QStringLiteral("The directory search could not start"), rc);
    return found;
  }
  const auto deadline = Clock::now() + limits_.timeLimit;
  // A TLS record the server began and never finished would hold a read past every tick.
  watchdog_->arm(limits_.timeLimit + 2 * limits_.tick);
  struct Disarm {
    Watchdog& w;
    ~Disarm() { w.disarm(); }
  } disarm{*watchdog_};
  const QString folded = text.toCaseFolded();
  const auto startsWith = [&](const QStringList& values) {
    return std::any_of(values.begin(), values.end(), [&](const QString& v) { return v.toCaseFolded().startsWith(folded); });
  };
  QList<Candidate> candidates;
  int entries = 0;
  const auto abandon = [&] { ldap_abandon_ext(ld_, id, nullptr, nullptr); };
  for (;;) {
    if (cancelled && cancelled()) {
      abandon();
      found.error = Error(kDirectoryErrorDomain, Cancelled, QStringLiteral("The directory search was cancelled."));
      return found;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      abandon();
      found.error = Error(kDirectoryErrorDomain, TimedOut, QStringLiteral("The directory server did not answer in time."));
      break;
    }
    timeval tick = timevalOf(std::min(left, limits_.tick));
    LDAPMessage* message = nullptr;
    const int rc = ldap_result(ld_, id, LDAP_MSG_ONE, &tick, &message);
    if (rc == 0) continue;
    if (rc < 0 || !message) {
      if (message) ldap_msgfree(message);
      int code = LDAP_SERVER_DOWN;
      ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &code);
      found.error = fail(Search, QStringLiteral("The directory server stopped answering"), code);
      return found;
    }
    const int type = ldap_msgtype(message);
    if (type == LDAP_RES_SEARCH_ENTRY) {
      ++entries;
      const QStringList mails = valuesOf(ld_, message, "mail", limits_.maxMailChars);
      // The first address is the person's; one too long to be an address disqualifies the entry.
      if (!mails.isEmpty() && mails.first().size() <= limits_.maxMailChars && !mails.first().trimmed().isEmpty()) {
        const QStringList given = valuesOf(ld_, message, "givenName", limits_.maxNameChars);
        const QStringList last = valuesOf(ld_, message, "sn", limits_.maxNameChars);
        Candidate c;
        c.person.mail = mails.first().trimmed();
        c.person.name = given.isEmpty() ? QString() : given.first().left(limits_.maxNameChars);
        if (!last.isEmpty()) c.person.name += QLatin1Char(' ') + last.first().left(limits_.maxNameChars);
        c.order = startsWith(given) ? 0 : startsWith(last) ? 1 : startsWith(mails) ? 2 : 3;
        // Only what starts with the typed text is offered, whatever the server took for a match.
        if (c.order < 3) candidates << c;
      }
      ldap_msgfree(message);
      if (entries >= limits_.maxEntries) {
        // A server that ignores the size limit is stopped here.
        abandon();
        break;
      }
      continue;
    }
    if (type == LDAP_RES_SEARCH_RESULT) {
      int code = LDAP_OTHER;
      const int parsed = ldap_parse_result(ld_, message, &code, nullptr, nullptr, nullptr, nullptr, 1);
      if (parsed != LDAP_SUCCESS) code = parsed;
      // Limits reached still leave the entries that came.
      if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED && code != LDAP_TIMELIMIT_EXCEEDED) {
        found.error = Error(kDirectoryErrorDomain, Search, QStringLiteral("The directory search failed: %1").arg(QString::fromUtf8(ldap_err2string(code))),
                            {{QStringLiteral("ldapCode"), code}});
        candidates.clear();
      }
      break;
    }
    // References and anything else are not followed.
    ldap_msgfree(message);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
  QSet<QString> seen;
  for (const Candidate& c : std::as_const(candidates)) {
    const QString key = c.person.mail.toCaseFolded();
    if (seen.contains(key)) continue;
    seen.insert(key);
    found.people << c.person;
  }
  return found;
}

}  // namespace skylark
