// The directory client against the loopback slapd (1,000 people, StartTLS and ldaps, the test CA,
// anonymous reads refused): prefix searches by first name, last name and address with the order
// and the record rules, the filter's escaping, refused links and binds, a stopped server, and a
// slow answer cancelled by a newer text behind a proxy that holds the server's bytes back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>

#include "platform/directory/LdapConnection.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStore.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

// A loopback port nothing listens on: bound once by the system's choice, then closed.
int closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

using testing::TestServers;
using namespace std::chrono_literals;

enum class Link { StartTls, Ldaps };

LdapSettings settingsFor(Link link, int port = 0) {
  const TestServers& s = TestServers::get();
  LdapSettings settings;
  const bool tls = link == Link::Ldaps;
  settings.server = QStringLiteral("%1://127.0.0.1:%2/%3")
                        .arg(tls ? QStringLiteral("ldaps") : QStringLiteral("ldap"))
                        .arg(port ? port : (tls ? s.ldaps : s.ldap))
                        .arg(s.ldapBase);
  settings.user = s.ldapBindDn;
  settings.password = s.ldapBindPassword;
  settings.caFile = s.caFile;
  return settings;
}

#define REQUIRE_DIRECTORY()                                                                          \
  do {                                                                                               \
    SKYLARK_REQUIRE_SERVERS();                                                                       \
    if (TestServers::get().ldap == 0) SKYLARK_MISSING_PEER("the test directory is not described"); \
  } while (0)

QStringList mailsOf(const QList<DirectoryPerson>& people) {
  QStringList out;
  for (const DirectoryPerson& p : people) out << p.mail;
  return out;
}

TEST(LdapFilter, EveryCharacterWithAMeaningInAFilterIsEscaped) {
  EXPECT_EQ(LdapConnection::filterFor(QStringLiteral("jo")),
            "(&(|(objectClass=person)(objectClass=inetOrgPerson))(|(givenName=jo*)(sn=jo*)(mail=jo*)))");
  const QByteArray escaped = LdapConnection::filterFor(QStringLiteral("a*b(c)\\d")).toLower();
  EXPECT_TRUE(escaped.contains("(givenname=a\\2ab\\28c\\29\\5cd*)")) << escaped.constData();
  const QByteArray injected = LdapConnection::filterFor(QStringLiteral("*)(uid=*"));
  EXPECT_FALSE(injected.contains("(uid=")) << injected.constData();
  EXPECT_TRUE(LdapConnection::filterFor(QString::fromUtf8("x\0y", 3)).contains("x\\00y"));
}

// One row per search: the text, the addresses expected (in order, when `exact`), or only a count.
struct SearchRow {
  const char* text;
  QStringList mails;
  bool exact = true;
};

TEST(LdapDirectorySearch, PrefixesOfNamesAndAddressesFindTheRecordsTheRulesKeep) {
  REQUIRE_DIRECTORY();
  for (Link link : {Link::StartTls, Link::Ldaps}) {
    LdapConnection c(settingsFor(link), {});
    ASSERT_TRUE(c.open().ok()) << c.open().description.toStdString();
    const std::vector<SearchRow> rows = {
        // Two addresses: the first only. No address: never offered.
        {"Quirin", {QStringLiteral("quirin.first@dir.example")}},
        {"quIRIN", {QStringLiteral("quirin.first@dir.example")}},
        // The same address in two entries in other letter case: once.
        {"xenia", {QStringLiteral("xenia.zwilling@dir.example")}},
        {"ZWILL", {}, false},
        // Escaped: the characters are the name's, not the filter's.
        {"a*b(c)\\d", {QStringLiteral("sonder1@dir.example")}},
        {"ab", {QStringLiteral("sonder2@dir.example")}},
        {"*", {}},
        {"*)(uid=*", {}},
        {"\\", {}},
        {"nurnachname@", {QStringLiteral("nurnachname@dir.example")}},
    };
    for (const SearchRow& row : rows) {
      const LdapConnection::Found found = c.search(QString::fromUtf8(row.text), {});
      EXPECT_TRUE(found.error.ok()) << row.text << ": " << found.error.description.toStdString();
      if (row.exact) {
        EXPECT_EQ(mailsOf(found.people), row.mails) << row.text;
      }
    }
    EXPECT_EQ(c.search(QStringLiteral("ZWILL"), {}).people.size(), 1);
    // A record with a last name only: its name begins with a blank.
    const auto last = c.search(QStringLiteral("Nurnach"), {}).people;
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().name, QStringLiteral(" Nurnachname"));
    EXPECT_EQ(c.search(QStringLiteral("Quirin"), {}).people.value(0).name, QStringLiteral("Quirin Doppel"));
    // A NUL is part of the text, not its end.
    EXPECT_TRUE(c.search(QString::fromUtf8("Quirin\0x", 8), {}).people.isEmpty());
  }
}

TEST(LdapDirectorySearch, FirstNameMatchesComeFirstThenLastNamesAndNeverMoreThanAHundred) {
  REQUIRE_DIRECTORY();
  LdapConnection c(settingsFor(Link::StartTls), {});
  ASSERT_TRUE(c.open().ok());
  // "Jo" starts first names (Jonas, Joanna, John, Jolene) and last names (Jordan, Jost).
  const auto people = c.search(QStringLiteral("Jo"), {}).people;
  EXPECT_EQ(people.size(), 100);
  bool lastNames = false;
  for (const DirectoryPerson& p : people) {
    const bool first = p.name.startsWith(QLatin1String("Jo"), Qt::CaseInsensitive);
    if (!first) lastNames = true;
    EXPECT_FALSE(lastNames && first) << "a first-name match after a last-name one: " << p.name.toStdString();
  }
  // A last name alone.
  const auto jordan = c.search(QStringLiteral("jordan"), {}).people;
  ASSERT_FALSE(jordan.isEmpty());
  for (const DirectoryPerson& p : jordan) EXPECT_TRUE(p.name.endsWith(QLatin1String(" Jordan"))) << p.name.toStdString();
  // An address prefix: the people whose mail starts with it.
  const auto byMail = c.search(QStringLiteral("zoe.zoller"), {}).people;
  ASSERT_FALSE(byMail.isEmpty());
  for (const DirectoryPerson& p : byMail) EXPECT_TRUE(p.mail.startsWith(QLatin1String("zoe.zoller"))) << p.mail.toStdString();
}

// Links that must not carry a bind or a search, each refused with the reason's code.
TEST(LdapDirectorySearch, UntrustedLinksWrongPasswordsAndAnonymousReadsAreRefused) {
  REQUIRE_DIRECTORY();
  const TestServers& s = TestServers::get();
  struct Row {
    const char* what;
    LdapSettings settings;
    int code;
  };
  LdapSettings wrongHost = settingsFor(Link::Ldaps);
  wrongHost.server.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));  // the certificate names 127.0.0.1
  LdapSettings wrongHostStartTls = settingsFor(Link::StartTls);
  wrongHostStartTls.server.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
  LdapSettings untrusted = settingsFor(Link::Ldaps);
  untrusted.caFile = s.selfSignedCert;  // another CA: the server's chain leads nowhere trusted
  LdapSettings wrongPassword = settingsFor(Link::StartTls);
  wrongPassword.password = QStringLiteral("not-") + wrongPassword.password;
  LdapSettings notLdap = settingsFor(Link::StartTls, s.smtp);  // answers, but never LDAP
  LdapSettings otherScheme = settingsFor(Link::StartTls);
  otherScheme.server = QStringLiteral("http://127.0.0.1:%1/").arg(s.ldap);
  const std::vector<Row> rows = {
      {"host-name mismatch (ldaps)", wrongHost, LdapConnection::Tls},
      {"host-name mismatch (StartTLS)", wrongHostStartTls, LdapConnection::Tls},
      {"untrusted certificate", untrusted, LdapConnection::Tls},
      {"wrong password", wrongPassword, LdapConnection::Bind},
      {"not a directory server", notLdap, LdapConnection::TimedOut},
      {"not an LDAP address", otherScheme, LdapConnection::Settings},
  };
  // Only the server that never speaks LDAP is waited for to its limit: a short one there. The
  // others answer, however slowly a loaded machine lets them, within the usual limits.
  LdapConnection::Limits short_;
  short_.connectTimeout = 1000ms;
  for (const Row& row : rows) {
    LdapConnection c(row.settings, row.code == LdapConnection::TimedOut ? short_ : LdapConnection::Limits{});
    const Error opened = c.open();
    EXPECT_EQ(opened.code, row.code) << row.what << ": " << opened.description.toStdString();
    EXPECT_FALSE(c.isOpen()) << row.what;
    EXPECT_FALSE(opened.description.contains(row.settings.password)) << row.what;
  }
  // Anonymous: the link is made, the server refuses to show its people.
  LdapSettings anonymous = settingsFor(Link::StartTls);
  anonymous.user.clear();
  anonymous.password.clear();
  LdapConnection c(anonymous, {});
  const LdapConnection::Found found = c.search(QStringLiteral("Quirin"), {});
  EXPECT_FALSE(found.error.ok());
  EXPECT_TRUE(found.people.isEmpty());
}

TEST(LdapSettingsTest, TheStoredItemsAreReadTheNamesTrimmedAndThePasswordAsTyped) {
  struct Store final : SecretStore {
    std::map<QString, QString> items;
    SecretLookup get(const QString& service, const QString& account) override {
      if (service != QLatin1String("Skylark") || !items.count(account)) return {};
      return {items[account], {}};
    }
    Error set(const QString&, const QString& account, const QString& secret) override {
      items[account] = secret;
      return {};
    }
    Error remove(const QString&, const QString& account) override {
      items.erase(account);
      return {};
    }
    QString backendName() const override { return QStringLiteral("test"); }
  } store;
  EXPECT_FALSE(LdapSettings::load(store).settings.linked());
  store.items = {{QStringLiteral("od_server"), QStringLiteral(" ldaps://dir.example ")},
                 {QStringLiteral("od_user"), QStringLiteral(" cn=me ")},
                 {QStringLiteral("od_pswd"), QStringLiteral(" pass ")}};
  const LdapSettings::Loaded loaded = LdapSettings::load(store);
  EXPECT_TRUE(loaded.error.ok());
  EXPECT_EQ(loaded.settings.server, QStringLiteral("ldaps://dir.example"));
  EXPECT_EQ(loaded.settings.user, QStringLiteral("cn=me"));
  EXPECT_EQ(loaded.settings.password, QStringLiteral(" pass "));
  EXPECT_TRUE(loaded.settings.linked());
  // A user without a password is no way to sign in.
  store.items.erase(QStringLiteral("od_pswd"));
  EXPECT_FALSE(LdapSettings::load(store).settings.linked());
}

// The proxy of tests/servers that holds the server's bytes back as long as its delay file says.
struct DelayProxy {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString delayFile() const { return dir.filePath(QStringLiteral("delay")); }
  void setDelay(int ms) {
    QFile f(delayFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::number(ms));
  }
  bool start(int upstream) {
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_TESTS_DIR "/servers/delay_proxy.py"), QStringLiteral("--upstream"),
                   QStringLiteral("127.0.0.1:%1").arg(upstream), QStringLiteral("--delay-file"), delayFile()});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  ~DelayProxy() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// The asynchronous directory: answers on the main queue, nothing at once when nothing is stored.
struct Answer {
  bool done = false;
  QList<DirectoryPerson> people;
  std::function<void(QList<DirectoryPerson>)> callback() {
    return [this](QList<DirectoryPerson> found) {
      done = true;
      people = std::move(found);
    };
  }
};

bool pumpUntil(const std::function<bool()>& condition) { return MainQueue::shared()->pumpUntil(condition, 20s); }

std::shared_ptr<LdapDirectory> directoryOver(LdapSettings settings, LdapConnection::Limits limits = {}) {
  auto d = LdapDirectory::create([settings] { return LdapSettings::Loaded{settings, {}}; }, limits);
  d->reload();
  bool loaded = false;
  d->afterQueued([&] { loaded = true; });
  EXPECT_TRUE(pumpUntil([&] { return loaded; }));
  return d;
}

TEST(LdapDirectoryPort, WithNothingStoredASearchAnswersNothingAtOnce) {
  int reads = 0;
  auto lazy = LdapDirectory::create([&reads] {
    ++reads;
    return LdapSettings::Loaded{};
  });
  // The first search reads the settings on the queue and answers from there.
  Answer first;
  lazy->search(QStringLiteral("jo"), first.callback());
  ASSERT_TRUE(pumpUntil([&] { return first.done; }));
  EXPECT_TRUE(first.people.isEmpty());
  Answer second;
  EXPECT_EQ(lazy->search(QStringLiteral("jo"), second.callback()), 0u);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(reads, 1);

  auto d = directoryOver({});
  EXPECT_FALSE(d->linked());
  Answer a;
  EXPECT_EQ(d->search(QStringLiteral("jo"), a.callback()), 0u);
  EXPECT_TRUE(a.done);
  EXPECT_TRUE(a.people.isEmpty());
}

TEST(LdapDirectoryPort, AnswersOnTheMainQueueAndAStoppedServerAnswersNothingWithoutHanging) {
  REQUIRE_DIRECTORY();
  auto d = directoryOver(settingsFor(Link::StartTls));
  EXPECT_TRUE(d->linked());
  Answer a;
  d->search(QStringLiteral("Quirin"), a.callback());
  EXPECT_FALSE(a.done);
  ASSERT_TRUE(pumpUntil([&] { return a.done; }));
  EXPECT_EQ(mailsOf(a.people), QStringList{QStringLiteral("quirin.first@dir.example")});
  EXPECT_TRUE(d->lastError().ok());
  // A server that hangs up while libldap still writes (an abandoned search) gives EPIPE, not a
  // SIGPIPE that would end the program.
  struct sigaction pipe {};
  sigaction(SIGPIPE, nullptr, &pipe);
  EXPECT_EQ(pipe.sa_handler, SIG_IGN);

  // Nothing listens on a port the system just gave out and took back (the ports beside the
  // directory's belong to the other test servers): the search ends, empty, with an error.
  auto stopped = directoryOver(settingsFor(Link::StartTls, closedLoopbackPort()));
  Answer b;
  stopped->search(QStringLiteral("Quirin"), b.callback());
  ASSERT_TRUE(pumpUntil([&] { return b.done; }));
  EXPECT_TRUE(b.people.isEmpty());
  EXPECT_EQ(stopped->lastError().code, LdapConnection::Connect) << stopped->lastError().description.toStdString();
}

// A server that takes the connection and then holds every answer: at the hand-shake (StartTLS,
// ldaps) or in the middle of a search. Each search ends, empty, with the reason, within the limits.
TEST(LdapDirectoryPort, AServerThatStopsAnsweringEndsTheSearchEmptyAtItsLimit) {
  REQUIRE_DIRECTORY();
  LdapConnection::Limits short_;
  short_.connectTimeout = 1000ms;
  short_.timeLimit = 1000ms;
  struct Row {
    const char* what;
    Link link;
    bool warm;  // connected before the server stops answering
    int code;
  };
  for (const Row& row : {Row{"StartTLS held", Link::StartTls, false, LdapConnection::TimedOut}, Row{"TLS hand-shake held", Link::Ldaps, false, LdapConnection::TimedOut},
                         Row{"search held", Link::Ldaps, true, LdapConnection::TimedOut}}) {
    DelayProxy proxy;
    proxy.setDelay(row.warm ? 0 : 60000);
    ASSERT_TRUE(proxy.start(row.link == Link::Ldaps ? TestServers::get().ldaps : TestServers::get().ldap));
    auto d = directoryOver(settingsFor(row.link, proxy.port), short_);
    if (row.warm) {
      Answer warm;
      d->search(QStringLiteral("Quirin"), warm.callback());
      ASSERT_TRUE(pumpUntil([&] { return warm.done; })) << row.what;
      ASSERT_EQ(warm.people.size(), 1) << row.what;
      proxy.setDelay(60000);
    }
    Answer held;
    d->search(QStringLiteral("Jo"), held.callback());
    ASSERT_TRUE(pumpUntil([&] { return held.done; })) << row.what;
    EXPECT_TRUE(held.people.isEmpty()) << row.what;
    EXPECT_EQ(d->lastError().code, row.code) << row.what << ": " << d->lastError().description.toStdString();
  }
}

TEST(LdapDirectoryPort, ASlowAnswerCancelledByANewerTextNeverArrivesAndTheNewerOneDoes) {
  REQUIRE_DIRECTORY();
  DelayProxy proxy;
  proxy.setDelay(0);
  ASSERT_TRUE(proxy.start(TestServers::get().ldaps));
  auto d = directoryOver(settingsFor(Link::Ldaps, proxy.port));
  Answer warm;
  d->search(QStringLiteral("Quirin"), warm.callback());  // the link, TLS and the bind, undelayed
  ASSERT_TRUE(pumpUntil([&] { return warm.done; }));
  ASSERT_EQ(warm.people.size(), 1);

  proxy.setDelay(1500);
  Answer slow, newer;
  const std::uint64_t first = d->search(QStringLiteral("Jo"), slow.callback());
  // The newer text cancels the older search, as the completion does.
  d->cancel(first);
  d->search(QStringLiteral("Quirin"), newer.callback());
  proxy.setDelay(0);
  ASSERT_TRUE(pumpUntil([&] { return newer.done; }));
  // The server's bytes keep their order: the older answer passed the proxy before the newer.
  EXPECT_FALSE(slow.done);
  EXPECT_EQ(mailsOf(newer.people), QStringList{QStringLiteral("quirin.first@dir.example")});
  bool marker = false;
  d->afterQueued([&] { marker = true; });
  ASSERT_TRUE(pumpUntil([&] { return marker; }));
  EXPECT_FALSE(slow.done);
}

}  // namespace
}  // namespace skylark
