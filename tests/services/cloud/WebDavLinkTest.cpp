// Signing in to the user's own WebDAV server (Debian's Apache with mod_dav over TLS from the test
// CA): the settings and the password are kept only once the server took the password; a wrong
// password, a server that is not there and a plain http address leave what was kept as it was.
#include "services/cloud/WebDavLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CloudPeers.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "support/RequirePeer.h"

namespace skylark::cloud {
namespace {

using skylark::testing::waitFor;

struct Linking {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::atomic<int> changes = 0;
  std::shared_ptr<WebDavLink> link = WebDavLink::create(
      {store, http::HttpEngine::create(), defaults, SerialQueue::create(QStringLiteral("answers")), [this] { ++changes; }});

  // The error signIn answered.
  Error signIn(const WebDavSettings& s, const QString& password) {
    std::mutex m;
    std::optional<Error> got;
    link->signIn(s, password, [&](Error e) {
      std::lock_guard lock(m);
      got = e;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      return got.has_value();
    }, std::chrono::seconds(30)));
    std::lock_guard lock(m);
    return got.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
  // A link of its own over the same stores, as the next start of the program reads them.
  WebDavSettings reloaded(bool* linked) {
    const auto again = WebDavLink::create({store, http::HttpEngine::create(), defaults, SerialQueue::create(), {}});
    std::atomic<bool> done = false;
    again->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    *linked = again->linked();
    return again->settings();
  }
  std::optional<QString> kept(const WebDavSettings& s) {
    return store->get(QLatin1String(WebDavSettings::kSecretService), s.secretAccount()).secret;
  }
};

WebDavSettings at(const QString& scheme, int port) {
  WebDavSettings s;
  s.server = QUrl(QStringLiteral("%1://127.0.0.1:%2/dav/").arg(scheme).arg(port));
  s.user = QStringLiteral("ann");
  s.folder = QStringLiteral("Shared from mail");
  s.caFile = skylark::testing::TestServers::get().caFile;
  return s;
}

TEST(WebDavLink, OnlyAPasswordTheServerTookIsKeptWithTheSettings) {
  SKYLARK_REQUIRE_SERVERS();
  testing::ApacheDav dav;
  if (!dav.start(QStringLiteral("ann"), QStringLiteral("dav-secret-3"), testing::testCert(QStringLiteral("server.crt")),
                 testing::testCert(QStringLiteral("server.key")))) SKYLARK_MISSING_PEER(dav.why.toStdString());
  Linking l;
  const WebDavSettings s = at(QStringLiteral("https"), dav.port);

  // Refused: a wrong password, a plain http address, a port nothing listens on. Nothing is kept.
  struct Case {
    const char* what;
    WebDavSettings settings;
    QString password;
    QString says;
  };
  WebDavSettings plain = at(QStringLiteral("http"), dav.port);
  WebDavSettings gone = at(QStringLiteral("https"), skylark::testing::freePort());
  const QList<Case> refused = {
      {"wrong password", s, QStringLiteral("not-it"), QStringLiteral("refused the user name or password of ann")},
      {"plain http", plain, QStringLiteral("dav-secret-3"), QStringLiteral("Only an https address")},
      {"no server", gone, QStringLiteral("dav-secret-3"), QStringLiteral("could not be reached")},
  };
  for (const Case& c : refused) {
    const Error e = l.signIn(c.settings, c.password);
    EXPECT_FALSE(e.ok()) << c.what;
    EXPECT_TRUE(e.description.contains(c.says)) << c.what << ": " << e.description.toStdString();
    EXPECT_FALSE(e.description.contains(c.password)) << c.what;
    EXPECT_FALSE(l.link->linked()) << c.what;
    EXPECT_FALSE(l.kept(c.settings)) << c.what;
    EXPECT_EQ(l.changes.load(), 0) << c.what;
    EXPECT_FALSE(l.link->client()) << c.what;
  }
  bool linked = true;
  EXPECT_TRUE(l.reloaded(&linked).server.isEmpty());
  EXPECT_FALSE(linked);

  // Taken: the settings and the password are kept, and the next start reads them back.
  const Error ok = l.signIn(s, QStringLiteral("dav-secret-3"));
  ASSERT_TRUE(ok.ok()) << ok.description.toStdString();
  EXPECT_TRUE(l.link->linked());
  EXPECT_TRUE(waitFor([&] { return l.changes.load() == 1; }));
  EXPECT_EQ(l.kept(s).value_or(QString()), QStringLiteral("dav-secret-3"));
  const WebDavSettings back = l.reloaded(&linked);
  EXPECT_TRUE(linked);
  EXPECT_EQ(back.server, s.server);
  EXPECT_EQ(back.user, s.user);
  EXPECT_EQ(back.folder, s.folder);
  QFile ini(l.files.filePath(QStringLiteral("defaults.ini")));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_FALSE(ini.readAll().contains("dav-secret-3")) << "the password is in the defaults";

  // A later wrong password leaves the first one kept.
  EXPECT_FALSE(l.signIn(s, QStringLiteral("other")).ok());
  EXPECT_EQ(l.kept(s).value_or(QString()), QStringLiteral("dav-secret-3"));
  EXPECT_TRUE(l.link->linked());

  // The linked service shares a file into the folder.
  const QString file = l.files.filePath(QStringLiteral("plan <1>.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("the plan");
  f.close();
  const auto client = l.link->client();
  ASSERT_TRUE(client);
  std::mutex m;
  std::optional<CloudReport> end;
  const auto upload = client->upload(file, [&](const CloudReport& r) {
    std::lock_guard lock(m);
    if (r.kind != CloudReport::Kind::Progress) end = r;
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(m);
    return end.has_value();
  }, std::chrono::seconds(30)));
  ASSERT_EQ(end->kind, CloudReport::Kind::Finished) << end->error.toStdString();
  EXPECT_EQ(end->link.scheme(), QStringLiteral("https"));
  QFile stored(dav.tree() + QStringLiteral("/Shared from mail/plan <1>.txt"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), QByteArray("the plan"));

  // Signing out forgets both.
  std::atomic<bool> out = false;
  l.link->signOut([&](Error e) {
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    out = true;
  });
  ASSERT_TRUE(waitFor([&] { return out.load(); }));
  EXPECT_FALSE(l.link->linked());
  EXPECT_FALSE(l.kept(s));
  l.reloaded(&linked);
  EXPECT_FALSE(linked);
}

}  // namespace
}  // namespace skylark::cloud
