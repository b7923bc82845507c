// Files shared as links, each figure against its anchor in the same run:
// - webdav_upload_10mb_ms: a 10 MB file put through WebDavShare (its folder made, then the PUT)
//   into Debian's Apache with mod_dav on loopback over TLS, against anchor_curl_put_10mb_ms, a
//   bare `curl -T` of the same file to the same server; best of 9, each round a new name.
// - share_link_ms: WebDavShare's share link of a file Apache holds, through Apache to the share
//   API's stand-in behind it, against anchor_curl_share_post_ms, a bare curl POST of the same OCS
//   request to the same server; best of 15. The client keeps its connection to the server between
//   rounds, as the program does; each curl starts and shakes hands anew.
// - editor_update_main_ms: one progress report of an upload through CloudLinkFlow into the real
//   body editor until the page shows the new line, against anchor_editor_set_text_ms, one text
//   change of an element of the same editor by a bare script until the page shows it; medians of 40.
// - zip_200_files_ms: a folder of 200 files (50 MB) zipped as the composer zips a folder shared as
//   a link, against anchor_zip_r_q_ms, `zip -r -q` of the same folder; best of 5.
// Each ratio is the figure over its anchor.
#include "BenchCloud.h"
#include "BenchEditor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/logic/ApplicationServices.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "services/cloud/CloudLinkFlow.h"
#include "services/cloud/WebDavShare.h"
#include "support/ApacheDav.h"
#include "support/NextcloudStandIn.h"

using namespace skylark;
using namespace skylark::bench::cloud_runs;

namespace {

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

// A service whose one upload the benchmark reports for itself.
class HeldClient final : public cloud::CloudClient, public cloud::CloudUpload {
 public:
  Report report;
  QString serviceName() const override { return QStringLiteral("Nextcloud"); }
  std::shared_ptr<cloud::CloudUpload> upload(const QString&, Report r) override {
    report = std::move(r);
    return std::shared_ptr<cloud::CloudUpload>(std::shared_ptr<void>(), this);
  }
  void cancel() override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::prepareEditorProcess();
  QApplication app(argc, argv);
  QTemporaryDir temp;
  const QString cert = temp.filePath(QStringLiteral("cert.pem")), key = temp.filePath(QStringLiteral("key.pem"));
  if (!madeCertificate(cert, key)) return 1;
  auto secrets = std::make_shared<SecretStoreFile>(temp.filePath(QStringLiteral("secrets")));
  auto engine = http::HttpEngine::create();
  auto reports = SerialQueue::create(QStringLiteral("bench reports"));

  // The upload against curl -T.
  {
    testing::ApacheDav dav;
    if (!dav.start(QStringLiteral("bench"), QStringLiteral("bench-secret"), cert, key)) {
      std::fprintf(stderr, "no WebDAV server: %s\n", qPrintable(dav.why));
      return 1;
    }
    const QString file = temp.filePath(QStringLiteral("ten.bin"));
    if (!writeRandom(file, 10 << 20)) return 1;
    const QString base = QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.port);
    const bool measured = bestOf(9, "webdav_upload_10mb_ms", "anchor_curl_put_10mb_ms", "webdav_upload_10mb_ratio", 1.2,
        [&](int round) -> double {
          cloud::WebDavSettings s;
          s.server = QUrl(base);
          s.user = QStringLiteral("bench");
          s.folder = QStringLiteral("round-%1").arg(round);
          s.caFile = cert;
          if (!secrets->set(QLatin1String(cloud::WebDavSettings::kSecretService), s.secretAccount(), QStringLiteral("bench-secret")).ok()) return -1;
          const auto share = cloud::WebDavShare::create(s, secrets, engine, reports);
          return jobMs([&](cloud::CloudClient::Report r) { return share->upload(file, std::move(r)); });
        },
        [&](int round) {
          return curlMs({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), cert, QStringLiteral("-u"),
                         QStringLiteral("bench:bench-secret"), QStringLiteral("-T"), file, base + QStringLiteral("anchor-%1.bin").arg(round)});
        });
    if (!measured) return 1;
  }

  // The share link against the same OCS request by curl.
  {
    testing::NextcloudStandIn cloud;
    if (!cloud.start(QStringLiteral("bench"), QStringLiteral("bench-app-password"), QStringLiteral("share"), cert, key)) {
      std::fprintf(stderr, "no Nextcloud stand-in: %s\n", qPrintable(cloud.why));
      return 1;
    }
    cloud::WebDavSettings s;
    s.server = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(cloud.port));
    s.nextcloud = true;
    s.user = QStringLiteral("bench");
    s.caFile = cert;
    if (!secrets->set(QLatin1String(cloud::WebDavSettings::kSecretService), s.secretAccount(), QStringLiteral("bench-app-password")).ok()) return 1;
    const auto share = cloud::WebDavShare::create(s, secrets, engine, reports);
    const QString file = temp.filePath(QStringLiteral("shared.bin"));
    if (!writeRandom(file, 4096)) return 1;
    if (jobMs([&](cloud::CloudClient::Report r) { return share->upload(file, std::move(r)); }) < 0) return 1;
    const QString form = QStringLiteral("path=%1&shareType=3&expireDate=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(s.sharePath(QStringLiteral("shared.bin")))),
                                  QDate::currentDate().addDays(s.expiryDays).toString(Qt::ISODate));
    const QStringList post = {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), cert, QStringLiteral("-u"),
                              QStringLiteral("bench:bench-app-password"), QStringLiteral("-H"), QStringLiteral("OCS-APIRequest: true"),
                              QStringLiteral("-H"), QStringLiteral("Accept: application/json"), QStringLiteral("--data"), form,
                              s.shareApiUrl().toString()};
    const bool measured = bestOf(15, "share_link_ms", "anchor_curl_share_post_ms", "share_link_ratio", 1.3,
        [&](int) { return jobMs([&](cloud::CloudClient::Report r) { return share->shareStored(QStringLiteral("shared.bin"), std::move(r)); }); },
        [&](int) { return curlMs(post); });
    if (!measured) return 1;
  }

  // A progress report into the real editor against a bare text change in it.
  {
    NoOwner owner;
    auto editor = std::make_shared<EditorWebView>(bench::benchWebProfile());
    editor->setOwner(&owner);
    editor->resize(720, 400);
    editor->show();
    EditorContent content;
    content.text = QStringLiteral("The plans, as links:\n\n");
    content.textOnly = false;
    editor->load(content);
    bench::waitFor([&] { return editor->ready(); }, 30000);
    // The element's last text (a progress line's, after its icon).
    const auto inPage = [&](const QString& id) {
      return bench::answerOf(editor->page(),
                             QStringLiteral("((document.getElementById('%1') || {}).lastChild || {textContent: ''}).textContent").arg(id),
                             QWebEngineScript::ApplicationWorld);
    };
    // Until the element shows `text`, at most 10 s; false when it never did.
    const auto shows = [&](const QString& id, const QString& text, const QElapsedTimer& since) {
      QString now;
      while ((now = inPage(id)) != text)
        if (since.elapsed() > 10000) {
          std::fprintf(stderr, "the editor shows \"%s\", not \"%s\"\n", qPrintable(now), qPrintable(text));
          return false;
        }
      return true;
    };
    const auto client = std::make_shared<HeldClient>();
    cloud::CloudLinkFlow::Ports ports;
    ports.editor = std::weak_ptr<cloud::EditorLinkPort>(editor);
    ports.newId = [] { return QStringLiteral("bench-line"); };
    const auto flow = cloud::CloudLinkFlow::create(std::move(ports));
    flow->shareFiles(client, {temp.filePath(QStringLiteral("plan.pdf"))});
    if (!bench::waitFor([&] { return !inPage(QStringLiteral("bench-line")).isEmpty(); }, 30000)) return 1;
    bench::answerOf(editor->page(),
                    QStringLiteral("(function(){var p=document.createElement('div');p.id='bench-anchor';p.textContent='-';"
                                   "document.getElementById('bench-line').after(p);return 'ok';})()"),
                    QWebEngineScript::ApplicationWorld);
    std::vector<double> update, anchor;
    const qint64 total = 123456789;
    for (int round = 0; round < 40; ++round) {
      const qint64 sent = total / 50 * (round + 1) + 7;
      const QString want = cloud::CloudLinkFlow::progressText(QStringLiteral("Nextcloud"), cloud::CloudLinkFlow::percentOf(sent, total),
                                                              QStringLiteral("plan.pdf"));
      QElapsedTimer t;
      t.start();
      client->report({cloud::CloudReport::Kind::Progress, sent, total, {}, std::nullopt, {}});
      if (!shows(QStringLiteral("bench-line"), want, t)) return 1;
      update.push_back(msSince(t));
      const QString text = QStringLiteral("text change %1").arg(round);
      QElapsedTimer a;
      a.start();
      editor->page()->runJavaScript(QStringLiteral("document.getElementById('bench-anchor').textContent = '%1';").arg(text),
                                    QWebEngineScript::ApplicationWorld);
      if (!shows(QStringLiteral("bench-anchor"), text, a)) return 1;
      anchor.push_back(msSince(a));
    }
    const double u = bench::median(update), a = bench::median(anchor);
    std::printf("editor_update_main_ms: %.3f\n", u);
    std::printf("anchor_editor_set_text_ms: %.3f\n", a);
    std::printf("editor_update_ratio: %.3f (limit 2)\n", u / a);
    flow->cancelAll();
  }

  // A folder of 200 files, 50 MB, zipped as the composer does against zip -r -q.
  {
    const QString folder = temp.filePath(QStringLiteral("Holiday photos"));
    for (int i = 0; i < 200; ++i) {
      const QString sub = QDir(folder).filePath(QStringLiteral("day-%1").arg(i / 20));
      QDir().mkpath(sub);
      // Half of them text that compresses, half bytes that do not, as photos and notes mix.
      const QString path = QDir(sub).filePath(QStringLiteral("file-%1.%2").arg(i).arg(i % 2 ? QStringLiteral("jpg") : QStringLiteral("txt")));
      if (i % 2) {
        if (!writeRandom(path, 250 * 1024)) return 1;
      } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray line = "Day " + QByteArray::number(i) + ": we walked along the shore and took notes of the birds.\n";
        while (f.size() < 250 * 1024) f.write(line);
      }
    }
    const bool measured = bestOf(5, "zip_200_files_ms", "anchor_zip_r_q_ms", "zip_200_files_ratio", 1.3,
        [&](int round) -> double {
          const QString ours = temp.filePath(QStringLiteral("ours-%1.zip").arg(round));
          QElapsedTimer t;
          t.start();
          if (const Error e = ApplicationServices::Zip(folder, ours); !e.ok()) {
            std::fprintf(stderr, "zip failed: %s\n", qPrintable(e.description));
            return -1;
          }
          const double ms = msSince(t);
          QFile::remove(ours);
          return ms;
        },
        [&](int round) -> double {
          const QString archive = temp.filePath(QStringLiteral("anchor-%1.zip").arg(round));
          QProcess zip;
          zip.setWorkingDirectory(temp.path());
          QElapsedTimer z;
          z.start();
          zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral("Holiday photos")});
          if (!zip.waitForFinished(300000) || zip.exitCode() != 0) return -1;
          const double ms = msSince(z);
          QFile::remove(archive);
          return ms;
        });
    if (!measured) return 1;
  }
  return 0;
}
