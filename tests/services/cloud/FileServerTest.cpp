// Files shared through the user's own file server: pyftpdlib with explicit TLS from the test CA,
// and OpenSSH's sshd serving SFTP with a host key of its own. Signing in keeps the settings and
// the password only once the server took them; plain FTP gets no user name; an SFTP host key is
// shown once to accept and a changed one refused; a file's link is the public address with its
// name percent-encoded.
#include "services/cloud/FileServerLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CloudPeers.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "support/FileServers.h"
#include "support/RequirePeer.h"

namespace skylark::cloud {
namespace {

using skylark::cloud::testing::testCert;
using skylark::testing::waitFor;

// Base address for links in the server tests. The tests spell the expected links out in full
// rather than building them from this value, so changing it means changing those strings too.
const QString kLinks = QStringLiteral("https://files.example.org/shared/");

// Fixture for one linked account over temporary directories. Members initialise in declaration
// order, and the last one calls make(), which reads the store, defaults, known-hosts path and
// answer queue. A new member that make() reads has to be declared above link.
struct Linking {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  QString knownHosts = files.filePath(QStringLiteral("known_hosts"));
  std::shared_ptr<SerialQueue> answers = SerialQueue::create(QStringLiteral("answers"));
  std::shared_ptr<FileServerLink> link = make();

  // Every call creates a separate link object over the same secret store, defaults and known-hosts
  // file. What one link wrote, including an accepted host key, is therefore what the next one
  // finds.
  std::shared_ptr<FileServerLink> make() {
    return FileServerLink::create({store, defaults, answers, {}, skylark::testing::TestServers::get().caFile, knownHosts});
  }
  // Turns the callback-style sign-in into a blocking call. The answer may come on another thread,
  // so the mutex guards got both in the callback and in the polling predicate.
  Error signIn(const FileServerSettings& s, const QString& password, const QString& acceptKey = {}) {
    std::mutex m;
    std::optional<Error> got;
    link->signIn(s, password, acceptKey, [&](Error e) {
      std::lock_guard lock(m);
      got = e;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      return got.has_value();
    }, std::chrono::seconds(60)));
    std::lock_guard lock(m);
    // After a timeout the wait has already recorded a failure. The caller then gets a "no answer"
    // error instead of a read from an empty optional, so its own checks can still print something.
    return got.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
  // A link of its own over the same stores, as the next start reads them.
  std::shared_ptr<FileServerLink> reloaded() {
    const auto again = make();
    std::atomic<bool> done = false;
    // Loading is asynchronous. Returning only after the callback lets callers query linked() and
    // settings() at once without racing the read from the stores.
    again->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return again;
  }
  // Everything one upload through the linked server reported; its end last.
  QList<CloudReport> upload(const std::shared_ptr<FileServerLink>& through, const QString& path) {
    std::mutex m;
    QList<CloudReport> got;
    const auto client = through->client();
    // Without a linked account there is no client. A single Failed report stands in the list, so a
    // caller's isEmpty() check passes and its check of the last report prints "not linked" as the
    // cause.
    if (!client) return {CloudReport{CloudReport::Kind::Failed, 0, 0, {}, std::nullopt, QStringLiteral("not linked")}};
    // The handle is held in a local declared after m and got. Locals are destroyed in reverse
    // order, so it goes away before the mutex and list that the callback refers to.
    const auto job = client->upload(path, [&](const CloudReport& r) {
      std::lock_guard lock(m);
      got << r;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      // Progress may be reported many times; any other kind ends the upload. The emptiness test
      // must come first because last() needs a non-empty list.
      return !got.isEmpty() && got.last().kind != CloudReport::Kind::Progress;
    }, std::chrono::seconds(60)));
    std::lock_guard lock(m);
    return got;
  }
};

// Writes size bytes that repeat 'a' to 'w' with period 23, which does not divide block sizes such
// as 1024, so a dropped or shifted block changes the content. Two files made here differ in
// nothing but length: a short one is a prefix of a longer one. Tests that must tell two apart need
// different sizes. An empty path means the file could not be opened.
QString madeFile(const QTemporaryDir& dir, const QString& name, qsizetype size) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly)) return {};
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + i % 23);
  f.write(bytes);
  return f.fileName();
}

// An unreadable file gives "(none)" instead of empty bytes, so a file missing on the server cannot
// pass for an empty one or match a local file made by madeFile.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// Settings for user ann and the folder "Mail Files", the same names the tests give the server and
// look for under its root. Only the port varies, so a test changes single fields of a copy to
// build a bad variant.
FileServerSettings ftpsAt(int port) {
  FileServerSettings s;
  s.server = QUrl(QStringLiteral("ftps://127.0.0.1:%1/Mail Files").arg(port));
  s.user = QStringLiteral("ann");
  s.links = QUrl(kLinks);
  return s;
}

// A second file of a name the folder holds already goes under the next free name, the first
// one left as it was; each keeps its own link.
void expectANameClashTakesAFreeName(Linking& l, const std::shared_ptr<FileServerLink>& through, const QString& root, const QString& first) {
  // Needs first to be on the server under its own name already. The second file lies in another
  // directory so that it can share the name, and its 51207 bytes match neither the 307200 nor the
  // 204800 bytes of the callers' files, so an overwrite would show.
  QTemporaryDir other;
  const QString path = madeFile(other, QFileInfo(first).fileName(), 50 * 1024 + 7);
  // The same path is sent twice. The first round finds "a b#1.pdf" taken and gets _1; the second
  // finds _1 taken as well and gets _2. The suffix goes before the extension.
  for (const char* expected : {"a%20b%231_1.pdf", "a%20b%231_2.pdf"}) {
    const QList<CloudReport> reports = l.upload(through, path);
    // A fatal assertion leaves this helper but not the calling test, so callers place the helper
    // where nothing later depends on its success.
    ASSERT_FALSE(reports.isEmpty());
    ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
    EXPECT_EQ(reports.last().link.toString(QUrl::FullyEncoded), QStringLiteral("https://files.example.org/shared/") + QLatin1String(expected));
  }
  EXPECT_EQ(bytesOf(QDir(root).filePath(QStringLiteral("Mail Files/a b#1.pdf"))), bytesOf(first)) << "the first file was written over";
  EXPECT_EQ(bytesOf(QDir(root).filePath(QStringLiteral("Mail Files/a b#1_2.pdf"))), bytesOf(path));
}

TEST(FileServer, AnFtpsServerTakesTheFileIntoItsFolderAndTheLinkIsTheNamePercentEncoded) {
  skylark::testing::FtpsServer ftp;
  if (!ftp.start(QStringLiteral("ann"), QStringLiteral("ftp secret "), testCert(QStringLiteral("server.crt")), testCert(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(ftp.why.toStdString());
  Linking l;
  const FileServerSettings s = ftpsAt(ftp.port);
  // The password as typed, its blank at the end kept.
  const Error signedIn = l.signIn(s, QStringLiteral("ftp secret "));
  ASSERT_TRUE(signedIn.ok()) << signedIn.description.toStdString();
  EXPECT_EQ(l.store->get(QLatin1String(FileServerSettings::kSecretService), s.secretAccount()).secret, QStringLiteral("ftp secret "));
  const auto again = l.reloaded();
  ASSERT_TRUE(again->linked());
  EXPECT_EQ(again->settings().server, s.server);
  EXPECT_EQ(again->settings().links, s.links);

  QTemporaryDir fixtures;
  const QString path = madeFile(fixtures, QStringLiteral("a b#1.pdf"), 300 * 1024);
  // The upload goes through the reloaded link, so it succeeds only if the stored settings and
  // password, trailing blank included, are enough to log in again.
  const QList<CloudReport> reports = l.upload(again, path);
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_EQ(reports.last().link, QUrl(QStringLiteral("https://files.example.org/shared/a%20b%231.pdf")));
  // Compares the exact characters as well as the QUrl value. A bare '#' would start a fragment and
  // cut the name short, so it has to appear as %23.
  EXPECT_EQ(reports.last().link.toString(QUrl::FullyEncoded), QStringLiteral("https://files.example.org/shared/a%20b%231.pdf"));
  EXPECT_GE(reports.size(), 3) << "no progress was reported";
  // The report just before the end must account for all 307200 bytes, so progress reaches the full
  // size before the upload counts as finished.
  EXPECT_EQ(reports[reports.size() - 2].sent, 300 * 1024);
  const QString stored = QDir(ftp.root()).filePath(QStringLiteral("Mail Files/a b#1.pdf"));
  // Compared inside EXPECT_TRUE so that a mismatch prints the stored size rather than hundreds of
  // kilobytes of content.
  EXPECT_TRUE(bytesOf(stored) == bytesOf(path)) << "the server holds " << QFileInfo(stored).size() << " bytes";
  // Searches without the trailing blank, which finds the password whether or not the log kept that
  // blank.
  EXPECT_FALSE(ftp.log().contains(QStringLiteral("ftp secret"))) << "the server's log shows the password";
  expectANameClashTakesAFreeName(l, again, ftp.root(), path);
}

// pyftpdlib over TLS 1.3 answers "stored" for files whose last bytes it lost (its session tickets,
// never read by the client, reset the data connection): no link is ever given for such a file.
TEST(FileServer, AFileTheServerDidNotGetWholeGetsNoLink) {
  skylark::testing::FtpsServer ftp;
  ftp.tls13 = true;
  if (!ftp.start(QStringLiteral("ann"), QStringLiteral("pw"), testCert(QStringLiteral("server.crt")), testCert(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(ftp.why.toStdString());
  Linking l;
  ASSERT_TRUE(l.signIn(ftpsAt(ftp.port), QStringLiteral("pw")).ok());
  QTemporaryDir fixtures;
  int refused = 0;
  // Each round uses a new name, so no upload is renamed for a clash and the stored path can be
  // worked out from i.
  for (int i = 0; i < 4; ++i) {
    const QString path = madeFile(fixtures, QStringLiteral("part-%1.bin").arg(i), 300 * 1024);
    const QList<CloudReport> reports = l.upload(l.link, path);
    ASSERT_FALSE(reports.isEmpty());
    const QString stored = QDir(ftp.root()).filePath(QStringLiteral("Mail Files/part-%1.bin").arg(i));
    // Whether bytes are lost varies between runs, so both outcomes are accepted. What must hold is
    // the pairing: Finished goes with identical bytes, and a failure has to name the incomplete
    // arrival and no other cause.
    if (reports.last().kind == CloudReport::Kind::Finished) {
      EXPECT_TRUE(bytesOf(stored) == bytesOf(path)) << "a link for a file the server holds " << QFileInfo(stored).size() << " bytes of";
    } else {
      ++refused;
      EXPECT_TRUE(reports.last().error.contains(QStringLiteral("did not arrive whole"))) << reports.last().error.toStdString();
    }
  }
  // The test also passes when no upload was refused. The printed count shows whether this run met
  // the loss at all.
  std::printf("uploads the server did not get whole: %d of 4\n", refused);
}

TEST(FileServer, AServerWithoutTlsGetsNoUserNameAndNothingIsKept) {
  skylark::testing::FtpsServer plain;
  if (!plain.start(QStringLiteral("ann"), QStringLiteral("ftp-secret"))) SKYLARK_MISSING_PEER(plain.why.toStdString());
  Linking l;
  const FileServerSettings s = ftpsAt(plain.port);
  const Error e = l.signIn(s, QStringLiteral("ftp-secret"));
  EXPECT_EQ(e.code, net::FileTransfer::NoTls) << e.description.toStdString();
  EXPECT_TRUE(e.description.contains(QStringLiteral("offers no TLS"))) << e.description.toStdString();
  // Waits until the log shows the TLS request before looking for what must be absent. Checked
  // earlier, a log not yet written would satisfy the two checks below without proving anything.
  EXPECT_TRUE(waitFor([&] { return plain.log().contains(QStringLiteral("AUTH TLS")); })) << plain.log().toStdString();
  EXPECT_FALSE(plain.log().contains(QStringLiteral("USER"))) << plain.log().toStdString();
  EXPECT_FALSE(plain.log().contains(QStringLiteral("PASS"))) << plain.log().toStdString();
  EXPECT_FALSE(l.reloaded()->linked());
  // ftp:// itself is refused before any connection.
  FileServerSettings clear = s;
  clear.server.setScheme(QStringLiteral("ftp"));
  EXPECT_TRUE(l.signIn(clear, QStringLiteral("ftp-secret")).description.contains(QStringLiteral("Plain FTP is not used")));
}

TEST(FileServer, AFailedSignInLeavesTheWorkingCredentialsWorking) {
  skylark::testing::FtpsServer ftp;
  if (!ftp.start(QStringLiteral("ann"), QStringLiteral("right"), testCert(QStringLiteral("server.crt")), testCert(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(ftp.why.toStdString());
  Linking l;
  const FileServerSettings good = ftpsAt(ftp.port);
  const Error signedIn = l.signIn(good, QStringLiteral("right"));
  ASSERT_TRUE(signedIn.ok()) << signedIn.description.toStdString();
  FileServerSettings gone = good;
  // Nothing listens on this port, so the connection fails while user, password and folder stay
  // valid.
  gone.server.setPort(skylark::testing::freePort());
  FileServerSettings noLinks = good;
  noLinks.links = QUrl();
  FileServerSettings httpLinks = good;
  httpLinks.links = QUrl(QStringLiteral("http://files.example.org/"));
  // The same user and password on a server whose certificate the test CA did not sign.
  skylark::testing::FtpsServer selfSigned;
  ASSERT_TRUE(selfSigned.start(QStringLiteral("ann"), QStringLiteral("right"), testCert(QStringLiteral("selfsigned.crt")),
                               testCert(QStringLiteral("selfsigned.key"))))
      << selfSigned.why.toStdString();
  FileServerSettings untrusted = good;
  untrusted.server.setPort(selfSigned.port);
  // Each row spoils one thing and leaves the rest valid, so the code and text can be tied to that
  // cause. The two rows about the links' address share code 2 and are told apart by their text.
  const struct {
    const char* what;
    FileServerSettings settings;
    const char* password;
    int code;
    const char* says;
  } cases[] = {
      {"a wrong password", good, "wrong", net::FileTransfer::LoginDenied, "refused the user name or password of ann"},
      {"a stopped server", gone, "right", net::FileTransfer::Unreachable, "could not be reached"},
      {"no links' address", noLinks, "right", 2, "each file's link is made from it"},
      {"plain http links", httpLinks, "right", 2, "must be an https address"},
      {"a certificate nobody trusts", untrusted, "right", net::FileTransfer::Untrusted, "cannot be trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Error e = l.signIn(c.settings, QLatin1String(c.password));
    EXPECT_EQ(e.code, c.code) << e.description.toStdString();
    EXPECT_TRUE(e.description.contains(QLatin1String(c.says))) << e.description.toStdString();
    // Effective for the "wrong" row alone: where the password is "right" the second operand is
    // false, and the check passes whatever the text says.
    EXPECT_FALSE(e.description.contains(QLatin1String(c.password)) && QByteArray(c.password) != "right");
    const auto again = l.reloaded();
    ASSERT_TRUE(again->linked());
    EXPECT_EQ(again->settings().server, good.server);
    // The wrong-password row uses the good settings unchanged and so the same secret account. A
    // password stored before the server accepted it would overwrite "right" here.
    EXPECT_EQ(l.store->get(QLatin1String(FileServerSettings::kSecretService), good.secretAccount()).secret, QStringLiteral("right"));
  }
  QTemporaryDir fixtures;
  // Ends with a real upload through a fresh link, because kept values that look right would not
  // alone prove that the server still accepts them.
  const QList<CloudReport> reports = l.upload(l.reloaded(), madeFile(fixtures, QStringLiteral("still.txt"), 1000));
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
}

TEST(FileServer, AnSftpHostKeyIsShownOnceToAcceptAndAChangedOneIsRefused) {
  skylark::testing::SftpServer ssh;
  if (!ssh.start()) SKYLARK_MISSING_PEER(ssh.why.toStdString());
  Linking l;
  FileServerSettings s;
  s.server = QUrl(QStringLiteral("sftp://127.0.0.1:%1/Mail Files").arg(ssh.port));
  s.user = ssh.user;
  s.keyFile = ssh.userKey();
  s.links = QUrl(kLinks);

  // No password is given, since the key file identifies the user. No accepted key is given either,
  // so the unknown host key stops the sign-in and its fingerprint comes back in userInfo.
  const Error unknown = l.signIn(s, {});
  ASSERT_EQ(unknown.code, FileServerLink::kHostKeyError) << unknown.description.toStdString();
  const QString shown = unknown.userInfo.value(QStringLiteral("hostKey")).toString();
  EXPECT_EQ(shown, ssh.hostKeyFingerprint());
  EXPECT_TRUE(unknown.description.contains(shown)) << unknown.description.toStdString();
  EXPECT_FALSE(l.reloaded()->linked());
  // The fingerprint is handed back exactly as it was shown. That is the user's consent, and it
  // lets the same sign-in go through.
  ASSERT_TRUE(l.signIn(s, {}, shown).ok());
  // The program's own known hosts hold the key now, the user's ~/.ssh untouched.
  EXPECT_TRUE(bytesOf(l.knownHosts).contains("127.0.0.1")) << bytesOf(l.knownHosts).toStdString();

  QTemporaryDir fixtures;
  const QString path = madeFile(fixtures, QStringLiteral("a b#1.pdf"), 200 * 1024);
  // A fresh link uploads without being given the fingerprint, so the acceptance has to come from
  // the known-hosts file.
  const QList<CloudReport> reports = l.upload(l.reloaded(), path);
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_EQ(reports.last().link.toString(QUrl::FullyEncoded), QStringLiteral("https://files.example.org/shared/a%20b%231.pdf"));
  EXPECT_EQ(bytesOf(QDir(ssh.root()).filePath(QStringLiteral("Mail Files/a b#1.pdf"))), bytesOf(path));
  expectANameClashTakesAFreeName(l, l.reloaded(), ssh.root(), path);

  // The same address with another host key: refused, for uploads and sign-ins alike, even when
  // the new key's fingerprint is offered as accepted.
  const int port = ssh.port;
  ssh.stop();
  ASSERT_TRUE(ssh.start(port)) << ssh.why.toStdString();
  const QList<CloudReport> refused = l.upload(l.reloaded(), path);
  ASSERT_FALSE(refused.isEmpty());
  EXPECT_EQ(refused.last().kind, CloudReport::Kind::Failed);
  EXPECT_TRUE(refused.last().error.contains(QStringLiteral("host key other than"))) << refused.last().error.toStdString();
  const Error changed = l.signIn(s, {}, ssh.hostKeyFingerprint());
  // Differs from kHostKeyError above: an unknown key can be accepted by passing its fingerprint,
  // while a changed one stays refused even then.
  EXPECT_EQ(changed.code, net::FileTransfer::ChangedHostKey) << changed.description.toStdString();
  EXPECT_TRUE(l.reloaded()->linked()) << "the refused sign-in changed what was kept";
}

TEST(FileServer, LinksAndAddresses) {
  FileServerSettings s;
  // No slash at the end here, unlike kLinks; linkOf puts one between the base and the name.
  s.links = QUrl(QStringLiteral("https://files.example.org/pub"));
  EXPECT_EQ(s.linkOf(QStringLiteral("a b#1.pdf")).toString(QUrl::FullyEncoded), QStringLiteral("https://files.example.org/pub/a%20b%231.pdf"));
  // Non-ASCII letters are encoded as their UTF-8 bytes, so ü becomes %C3%BC. The question mark
  // becomes %3F, as it would otherwise start a query.
  EXPECT_EQ(s.linkOf(QStringLiteral("ü?.txt")).toString(QUrl::FullyEncoded), QStringLiteral("https://files.example.org/pub/%C3%BC%3F.txt"));
  // For SFTP the missing port is filled in as 22 and the path is placed under ~, the user's home:
  // "/a b/c" becomes "/~/a%20b/c/".
  EXPECT_EQ(net::FileTransfer::transferUrl(QUrl(QStringLiteral("sftp://h/a b/c")), QStringLiteral("x#.txt")).toString(QUrl::FullyEncoded),
            QStringLiteral("sftp://h:22/~/a%20b/c/x%23.txt"));
  // ftps comes out as ftp because explicit TLS begins on an ordinary FTP connection and is then
  // upgraded. The given port is kept, and a root folder adds no second slash.
  EXPECT_EQ(net::FileTransfer::transferUrl(QUrl(QStringLiteral("ftps://h:2121/")), QStringLiteral("x")).toString(QUrl::FullyEncoded),
            QStringLiteral("ftp://h:2121/x"));
  // An empty answer means the address is acceptable; otherwise the text is the reason for refusing
  // it.
  EXPECT_FALSE(net::FileTransfer::addressRefusal(QUrl(QStringLiteral("ftp://h/"))).isEmpty());
  EXPECT_FALSE(net::FileTransfer::addressRefusal(QUrl(QStringLiteral("https://h/"))).isEmpty());
  EXPECT_TRUE(net::FileTransfer::addressRefusal(QUrl(QStringLiteral("sftp://h/"))).isEmpty());
}

}  // namespace
}  // namespace skylark::cloud
