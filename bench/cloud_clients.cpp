// The user's own file server as a link target, each figure against its anchor in the same run:
// - ftps_upload_10mb_ms: a 10 MB file put through FileServerShare into pyftpdlib over explicit TLS
//   on loopback (its folder made when missing), against anchor_curl_ftps_10mb_ms, a bare
//   `curl --ssl-reqd -T` of the same file to the same server; best of 7, each round a new name.
// - sftp_upload_10mb_ms: the same through OpenSSH's sshd with a key of its own, against
//   anchor_curl_sftp_10mb_ms, a bare `curl -T sftp://…` with the same key; best of 7.
// - cloudapp_upload_ms: a 10 MB file through CloudApp's two-step upload (the new item, then the
//   form with its fields and the file to the storage origin, its redirect to the item) against
//   tests/servers/cloudapp_fake.py, against anchor_curl_cloudapp_ms, the same two requests by bare
//   curl (Digest GET of the new item; the form posted with -L); best of 7.
// - dropbox_upload_10mb_ms: a 10 MB file through the Dropbox link (the upload, then its shared
//   link) to tests/servers/dropbox_fake.py, against anchor_curl_dropbox_10mb_ms, a bare curl
//   upload of the same bytes to the same fake; best of 7 (upload_10mb_ratio).
// - dropbox_refresh_then_upload_ms: the same upload with the kept token about to end, so the link
//   renews it at tests/servers/oauth_server.py first, against anchor_curl_refresh_upload_ms, a
//   bare token POST plus the bare upload; best of 7 (refresh_then_upload_ratio).
// - dropbox_session_upload_10mb_ms: the same file with the one-request limit lowered to 4 MB, so
//   it goes up in an upload session of three chunks (then its link), against
//   anchor_curl_dropbox_session_10mb_ms, bare curl sending the same chunks to the session's start,
//   append and finish; best of 7 (session_upload_10mb_ratio).
// - googledrive_upload_10mb_ms / box_upload_10mb_ms: the same file through the Google Drive link
//   (its resumable upload, then the link-only permission) and the Box link (the folder, the
//   upload, then the shared link) to their stand-ins, against anchor_curl_googledrive_10mb_ms (a
//   bare curl of the resumable upload's two requests) and anchor_curl_box_10mb_ms (a bare curl of
//   the multipart upload); best of 7 (googledrive_upload_10mb_ratio, box_upload_10mb_ratio).
// Each ratio is the figure over its anchor.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchCloud.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "services/cloud/CloudAppLink.h"
#include "services/cloud/BoxLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/GoogleDriveLink.h"
#include "services/cloud/FileServerLink.h"
#include "support/FileServers.h"

using namespace skylark;
using namespace skylark::bench::cloud_runs;

namespace {

// Signs the link in (an SFTP host key trusted as shown); false when it did not take it.
bool signedIn(const std::shared_ptr<cloud::FileServerLink>& link, const cloud::FileServerSettings& s, const QString& password,
              const QString& hostKey) {
  std::atomic<int> answer{0};
  link->signIn(s, password, hostKey, [&](Error e) {
    if (!e.ok()) std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(e.description));
    answer = e.ok() ? 1 : 2;
  });
  QElapsedTimer t;
  t.start();
  while (!answer.load() && t.elapsed() < 60000) QThread::usleep(500);
  return answer.load() == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  const QString cert = temp.filePath(QStringLiteral("cert.pem")), key = temp.filePath(QStringLiteral("key.pem"));
  if (!madeCertificate(cert, key)) return 1;
  auto secrets = std::make_shared<SecretStoreFile>(temp.filePath(QStringLiteral("secrets")));
  auto defaults = std::make_shared<UserDefaults>(temp.filePath(QStringLiteral("defaults.ini")));
  auto answers = SerialQueue::create(QStringLiteral("bench answers"));
  const QString knownHosts = temp.filePath(QStringLiteral("known_hosts"));
  const auto link = cloud::FileServerLink::create({secrets, defaults, answers, {}, cert, knownHosts});
  const QString file = temp.filePath(QStringLiteral("ten.bin"));
  if (!writeRandom(file, 10 << 20)) return 1;
  const auto upload = [&](int) {
    const auto client = link->client();
    return client ? jobMs([&](cloud::CloudClient::Report r) { return client->upload(file, std::move(r)); }) : -1.0;
  };

  {
    testing::FtpsServer ftp;
    if (!ftp.start(QStringLiteral("bench"), QStringLiteral("bench-secret"), cert, key)) {
      std::fprintf(stderr, "no FTPS server: %s\n", qPrintable(ftp.why));
      return 1;
    }
    cloud::FileServerSettings s;
    s.server = QUrl(QStringLiteral("ftps://127.0.0.1:%1/Mail Files").arg(ftp.port));
    s.user = QStringLiteral("bench");
    s.links = QUrl(QStringLiteral("https://files.example.org/"));
    if (!signedIn(link, s, QStringLiteral("bench-secret"), {})) return 1;
    const bool measured = bestOf(7, "ftps_upload_10mb_ms", "anchor_curl_ftps_10mb_ms", "ftps_upload_10mb_ratio", 1.2, upload, [&](int round) {
      return curlMs({QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), cert, QStringLiteral("-u"),
                     QStringLiteral("bench:bench-secret"), QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"), file,
                     QStringLiteral("ftp://127.0.0.1:%1/Mail%20Files/anchor-%2.bin").arg(ftp.port).arg(round)});
    });
    if (!measured) return 1;
  }
  {
    testing::SftpServer ssh;
    if (!ssh.start()) {
      std::fprintf(stderr, "no SFTP server: %s\n", qPrintable(ssh.why));
      return 1;
    }
    cloud::FileServerSettings s;
    s.server = QUrl(QStringLiteral("sftp://127.0.0.1:%1/Mail Files").arg(ssh.port));
    s.user = ssh.user;
    s.keyFile = ssh.userKey();
    s.links = QUrl(QStringLiteral("https://files.example.org/"));
    const QString fingerprint = ssh.hostKeyFingerprint();
    if (!signedIn(link, s, {}, fingerprint)) return 1;
    const bool measured = bestOf(7, "sftp_upload_10mb_ms", "anchor_curl_sftp_10mb_ms", "sftp_upload_10mb_ratio", 1.2, upload, [&](int round) {
      return curlMs({QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--key"), ssh.userKey(), QStringLiteral("--pubkey"),
                     ssh.userKey() + QStringLiteral(".pub"), QStringLiteral("-u"), ssh.user + QLatin1Char(':'), QStringLiteral("--hostpubsha256"),
                     fingerprint.mid(7), QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"), file,
                     QStringLiteral("sftp://127.0.0.1:%1/~/Mail%20Files/anchor-%2.bin").arg(ssh.port).arg(round)});
    });
    if (!measured) return 1;
  }
  {
    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(SKYLARK_TESTS_DIR "/servers/cloudapp_fake.py"), QStringLiteral("--user"), QStringLiteral("bench"),
                QStringLiteral("--password"), QStringLiteral("bench-secret"), QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                QStringLiteral("--store"), temp.filePath(QStringLiteral("cloudapp")), QStringLiteral("--log"), temp.filePath(QStringLiteral("cloudapp.log"))});
    if (!fake.waitForStarted(10000) || !fake.waitForReadyRead(10000)) return 1;
    const QList<QByteArray> ports = fake.readLine().trimmed().split(' ');
    if (ports.size() != 3) return 1;
    const QString api = QStringLiteral("https://127.0.0.1:%1/").arg(QString::fromLatin1(ports[1]));
    (void)defaults->setValue(QStringLiteral("CloudApp/api"), api);
    const auto cloudApp = cloud::CloudAppLink::create({secrets, http::HttpEngine::create(), defaults, answers, {}, cert, temp.path()});
    std::atomic<bool> loaded{false};
    cloudApp->load([&] { loaded = true; });
    while (!loaded.load()) QThread::usleep(500);
    std::atomic<int> signedInApp{0};
    cloudApp->signIn(QStringLiteral("bench"), QStringLiteral("bench-secret"), [&](Error e) { signedInApp = e.ok() ? 1 : 2; });
    while (!signedInApp.load()) QThread::usleep(500);
    if (signedInApp.load() != 1) return 1;
    const bool measured = bestOf(7, "cloudapp_upload_ms", "anchor_curl_cloudapp_ms", "cloudapp_upload_ratio", 1.3,
        [&](int) {
          const auto client = cloudApp->client();
          return client ? jobMs([&](cloud::CloudClient::Report r) { return client->upload(file, std::move(r)); }) : -1.0;
        },
        [&](int) {
          QElapsedTimer t;
          t.start();
          QProcess item;
          item.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), cert, QStringLiteral("--digest"),
                                              QStringLiteral("-u"), QStringLiteral("bench:bench-secret"), QStringLiteral("-H"),
                                              QStringLiteral("Accept: application/json"), api + QStringLiteral("items/new")});
          if (!item.waitForFinished(60000) || item.exitCode() != 0) return -1.0;
          const QJsonObject answer = QJsonDocument::fromJson(item.readAllStandardOutput()).object();
          QStringList args{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-L"), QStringLiteral("--cacert"), cert,
                           QStringLiteral("-H"), QStringLiteral("Accept: application/json")};
          const QJsonObject params = answer.value(QStringLiteral("params")).toObject();
          for (auto it = params.begin(); it != params.end(); ++it)
            args << QStringLiteral("-F") << it.key() + QLatin1Char('=') + it.value().toString();
          args << QStringLiteral("-F") << QStringLiteral("file=@") + file << answer.value(QStringLiteral("url")).toString();
          if (curlMs(args) < 0) return -1.0;
          return msSince(t);
        });
    fake.kill();
    fake.waitForFinished(5000);
    if (!measured) return 1;
  }
  {
    QProcess tokens;
    tokens.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tokens.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_TESTS_DIR "/servers/oauth_server.py"), QStringLiteral("--port"), QStringLiteral("0")});
    if (!tokens.waitForStarted(10000) || !tokens.waitForReadyRead(10000)) return 1;
    const QString tokenUrl = QStringLiteral("http://127.0.0.1:%1/token").arg(QString::fromLatin1(tokens.readLine().trimmed().mid(5)));
    QStringList fakeArgs{QStringLiteral(SKYLARK_TESTS_DIR "/servers/dropbox_fake.py"), QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                         QStringLiteral("--store"), temp.filePath(QStringLiteral("dropbox")), QStringLiteral("--log"), temp.filePath(QStringLiteral("dropbox.log")),
                         QStringLiteral("--token"), QStringLiteral("sl.bench")};
    for (int i = 1; i <= 60; ++i) fakeArgs << QStringLiteral("--token") << QStringLiteral("at-%1").arg(i);
    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral("/usr/bin/python3"), fakeArgs);
    if (!fake.waitForStarted(10000) || !fake.waitForReadyRead(10000)) return 1;
    const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(QString::fromLatin1(fake.readLine().trimmed().mid(5)));
    (void)defaults->setValue(QStringLiteral("Dropbox/api"), at);
    (void)defaults->setValue(QStringLiteral("Dropbox/content"), at);
    // The stand-in knows this refresh token; each renewal hands out the next at-N.
    const QString refresh = QStringLiteral("rt-bench");
    if (curlMs({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-d"),
                QStringLiteral("{\"refresh_token\": \"rt-bench\", \"user\": \"bench\"}"), tokenUrl.chopped(5) + QStringLiteral("control")}) < 0)
      return 1;
    const auto engine = http::HttpEngine::create();
    const auto renew = [engine, tokenUrl](const QString& rt, std::function<void(Error, cloud::DropboxTokens)> done) {
      http::HttpRequestSpec spec;
      spec.url = QUrl(tokenUrl);
      spec.method = "POST";
      spec.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
      spec.body = "grant_type=refresh_token&client_id=bench&refresh_token=" + QUrl::toPercentEncoding(rt);
      spec.onFinished = [done](const http::HttpResult& r) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        if (!r.error.ok() || r.status != 200) return done(Error(QStringLiteral("bench"), 1, QStringLiteral("no renewal")), {});
        done(Error::none(), {o.value(QStringLiteral("access_token")).toString(), {}, o.value(QStringLiteral("expires_in")).toInteger()});
      };
      engine->start(std::move(spec));
    };
    const auto dropbox = cloud::DropboxLink::create({secrets, http::HttpEngine::create(), defaults, answers, {}, cert, renew});
    std::atomic<bool> read{false};
    dropbox->load([&] { read = true; });
    while (!read.load()) QThread::usleep(500);
    std::atomic<int> linked{0};
    dropbox->link(cloud::DropboxTokens{QStringLiteral("sl.bench"), refresh, 4 * 3600}, [&](Error e) {
      if (!e.ok()) std::fprintf(stderr, "Dropbox not linked: %s\n", qPrintable(e.description));
      linked = e.ok() ? 1 : 2;
    });
    while (!linked.load()) QThread::usleep(500);
    if (linked.load() != 1) return 1;
    const auto dropboxUpload = [&] {
      const auto client = dropbox->client();
      return client ? jobMs([&](cloud::CloudClient::Report r) { return client->upload(file, std::move(r)); }) : -1.0;
    };
    const auto bareUpload = [&](int round) {
      return curlMs({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("--cacert"), cert,
                     QStringLiteral("-H"), QStringLiteral("Authorization: Bearer sl.bench"), QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-H"),
                     QStringLiteral("Dropbox-API-Arg: {\"path\":\"/bare-%1.bin\",\"mode\":\"add\",\"autorename\":true}").arg(round),
                     QStringLiteral("--data-binary"), QStringLiteral("@") + file, at + QStringLiteral("2/files/upload")});
    };
    bool measured = bestOf(7, "dropbox_upload_10mb_ms", "anchor_curl_dropbox_10mb_ms", "upload_10mb_ratio", 1.25,
                           [&](int) { return dropboxUpload(); }, bareUpload);
    measured = bestOf(7, "dropbox_refresh_then_upload_ms", "anchor_curl_refresh_upload_ms", "refresh_then_upload_ratio", 1.3,
        [&](int) {
          // The kept token ends within the minute: renewed before the upload goes.
          (void)defaults->setValue(QStringLiteral("Dropbox/expires"), QDateTime::currentMSecsSinceEpoch() + 1000);
          return dropboxUpload();
        },
        [&](int round) {
          QElapsedTimer t;
          t.start();
          if (curlMs({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-d"),
                      QStringLiteral("grant_type=refresh_token&client_id=bench&refresh_token=rt-bench"), tokenUrl}) < 0)
            return -1.0;
          if (bareUpload(round) < 0) return -1.0;
          return msSince(t);
        }) && measured;
    // The same file over a one-request limit lowered to 4 MB: an upload session of three chunks
    // (start, append, finish), then the link; the bare session sends the same chunks, cut before.
    const qint64 sessionChunk = 4LL << 20;
    QStringList pieces;
    {
      QFile whole(file);
      if (!whole.open(QIODevice::ReadOnly)) return 1;
      while (!whole.atEnd()) {
        QFile piece(temp.filePath(QStringLiteral("piece-%1.bin").arg(pieces.size())));
        if (!piece.open(QIODevice::WriteOnly) || piece.write(whole.read(sessionChunk)) < 0) return 1;
        pieces << piece.fileName();
      }
    }
    const QString sessionAnswer = temp.filePath(QStringLiteral("session.json"));
    const auto bareCall = [&](const char* call, const QByteArray& argument, const QString& piece, const QString& answer) {
      return curlMs({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), answer, QStringLiteral("--cacert"), cert, QStringLiteral("-H"),
                     QStringLiteral("Authorization: Bearer sl.bench"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                     QStringLiteral("-H"), QStringLiteral("Dropbox-API-Arg: ") + QString::fromLatin1(argument), QStringLiteral("--data-binary"),
                     QStringLiteral("@") + piece, at + QStringLiteral("2/files/upload_session/") + QLatin1String(call)});
    };
    const auto bareSession = [&](int round) {
      QElapsedTimer t;
      t.start();
      if (bareCall("start", QByteArrayLiteral("{\"close\":false}"), pieces[0], sessionAnswer) < 0) return -1.0;
      QFile answer(sessionAnswer);
      if (!answer.open(QIODevice::ReadOnly)) return -1.0;
      const QString id = QJsonDocument::fromJson(answer.readAll()).object().value(QStringLiteral("session_id")).toString();
      qint64 offset = sessionChunk;
      for (qsizetype i = 1; i + 1 < pieces.size(); ++i, offset += sessionChunk)
        if (bareCall("append_v2", cloud::DropboxLink::appendArgument(id, offset), pieces[i], QStringLiteral("/dev/null")) < 0) return -1.0;
      const QString name = QStringLiteral("/bare-session-%1.bin").arg(round);
      if (bareCall("finish", cloud::DropboxLink::finishArgument(id, offset, name), pieces.last(), QStringLiteral("/dev/null")) < 0) return -1.0;
      return msSince(t);
    };
    (void)defaults->setValue(QStringLiteral("Dropbox/singleUploadLimit"), sessionChunk);
    measured = bestOf(7, "dropbox_session_upload_10mb_ms", "anchor_curl_dropbox_session_10mb_ms", "session_upload_10mb_ratio", 1.25,
                      [&](int) { return dropboxUpload(); }, bareSession) && measured;
    (void)defaults->remove(QStringLiteral("Dropbox/singleUploadLimit"));
    fake.kill();
    fake.waitForFinished(5000);
    tokens.kill();
    tokens.waitForFinished(5000);
    if (!measured) return 1;
  }
  // Google Drive and Box, each against a bare curl of its upload to the same stand-in.
  for (const char* which : {"googledrive", "box"}) {
    const bool drive = QLatin1String(which) == QLatin1String("googledrive");
    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(SKYLARK_TESTS_DIR "/servers/%1").arg(drive ? QStringLiteral("google_drive_fake.py") : QStringLiteral("box_fake.py")),
                QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--store"), temp.filePath(QLatin1String(which)),
                QStringLiteral("--log"), temp.filePath(QLatin1String(which) + QStringLiteral(".log")), QStringLiteral("--token"), QStringLiteral("bench")});
    if (!fake.waitForStarted(10000) || !fake.waitForReadyRead(10000)) return 1;
    const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(QString::fromLatin1(fake.readLine().trimmed().mid(5)));
    const QString group = drive ? QStringLiteral("GoogleDrive") : QStringLiteral("Box");
    (void)defaults->setValue(group + QStringLiteral("/api"), at);
    (void)defaults->setValue(group + QStringLiteral("/content"), at);
    const cloud::BrowserLinkedAccount::Ports ports{secrets, http::HttpEngine::create(), defaults, answers, {}, cert, {}, temp.path()};
    std::shared_ptr<cloud::BrowserLinkedAccount> account;
    if (drive) account = cloud::GoogleDriveLink::create(ports);
    else account = cloud::BoxLink::create(ports);
    std::atomic<bool> read{false};
    account->load([&] { read = true; });
    while (!read.load()) QThread::usleep(500);
    std::atomic<int> linked{0};
    account->link(cloud::BrowserTokens{QStringLiteral("bench"), {}, 0}, [&](Error e) {
      if (!e.ok()) std::fprintf(stderr, "%s not linked: %s\n", which, qPrintable(e.description));
      linked = e.ok() ? 1 : 2;
    });
    while (!linked.load()) QThread::usleep(500);
    if (linked.load() != 1) return 1;
    const QStringList auth{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), cert, QStringLiteral("-H"),
                           QStringLiteral("Authorization: Bearer bench")};
    // Box's uploads go into a folder: the bare ones into one made for them.
    if (!drive && curlMs(auth + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                            QStringLiteral("-d"), QStringLiteral("{\"name\":\"bare\",\"parent\":{\"id\":0}}"), at + QStringLiteral("2.0/folders")}) < 0)
      return 1;
    const auto bare = [&](int round) -> double {
      if (!drive)
        return curlMs(auth + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-F"),
                                         QStringLiteral("attributes={\"name\":\"bare-%1.bin\",\"parent\":{\"id\":\"1001\"}}").arg(round),
                                         QStringLiteral("-F"), QStringLiteral("file=@") + file, at + QStringLiteral("api/2.0/files/content")});
      QElapsedTimer t;
      t.start();
      const QString headers = temp.filePath(QStringLiteral("session.txt"));
      if (curlMs(auth + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-D"), headers, QStringLiteral("-H"),
                                    QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                                    QStringLiteral("{\"name\":\"bare-%1.bin\"}").arg(round),
                                    at + QStringLiteral("upload/drive/v3/files?uploadType=resumable")}) < 0)
        return -1.0;
      QFile h(headers);
      if (!h.open(QIODevice::ReadOnly)) return -1.0;
      QString session;
      for (const QByteArray& line : h.readAll().split('\n'))
        if (line.toLower().startsWith("location:")) session = QString::fromLatin1(line.mid(9).trimmed());
      if (session.isEmpty() || curlMs(auth + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-X"), QStringLiteral("PUT"),
                                                         QStringLiteral("--data-binary"), QStringLiteral("@") + file, session}) < 0)
        return -1.0;
      return msSince(t);
    };
    const QByteArray name = QByteArray(which);
    const bool measured = bestOf(7, (name + "_upload_10mb_ms").constData(), ("anchor_curl_" + name + "_10mb_ms").constData(),
                                 (name + "_upload_10mb_ratio").constData(), 1.25,
                                 [&](int) {
                                   const auto client = account->client();
                                   return client ? jobMs([&](cloud::CloudClient::Report r) { return client->upload(file, std::move(r)); }) : -1.0;
                                 },
                                 bare);
    fake.kill();
    fake.waitForFinished(5000);
    if (!measured) return 1;
  }
  return 0;
}
