// A 100 MB message and a 100 MB attachment from the Exchange stand-in (tests/servers/ews_server.py,
// plain http on loopback), read as the answer arrives into a file: the resident memory the call
// adds (its peak against the resident size before it), and its time against libcurl's easy
// interface saving the same answer to a file plus a bare libxml2 SAX pass over that file, in the
// same run. Best of three rounds each.
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsItems.h"
#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

constexpr qint64 kSize = 100ll * 1024 * 1024;

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

size_t toFile(char* data, size_t size, size_t count, void* file) { return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size; }

// The anchor: the answer saved to a file by libcurl's easy interface on its kept connection,
// then a bare SAX pass over the file in 64 KiB chunks; false when it failed.
bool anchorRound(bench::EwsCurl& curl, const QByteArray& envelope, const QString& path) {
  std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (!out) return false;
  curl_easy_setopt(curl.e, CURLOPT_WRITEFUNCTION, &toFile);
  curl_easy_setopt(curl.e, CURLOPT_WRITEDATA, out);
  const bool posted = curl.post(envelope);
  std::fclose(out);
  if (!posted) return false;
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
  std::FILE* in = std::fopen(path.toLocal8Bit().constData(), "rb");
  static char chunk[64 * 1024];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) xmlParseChunk(ctxt, chunk, int(n), 0);
  xmlParseChunk(ctxt, nullptr, 0, 1);
  const bool wellFormed = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  std::fclose(in);
  std::remove(path.toLocal8Bit().constData());
  return wellFormed;
}

struct Figures {
  double ms = 1e300, anchorMs = 1e300, growthMb = 0;
};

template <typename Call>
bool measure(const char* name, Call&& call, bench::EwsCurl& curl, const QByteArray& envelope, const QString& anchorPath, Figures& f) {
  for (int round = 0; round < 3; ++round) {
    (void)skylark::testing::resetPeak();
    const qint64 before = skylark::testing::residentBytes();
    auto start = Wall::now();
    if (!call()) {
      std::printf("ews_large: %s failed\n", name);
      return false;
    }
    f.ms = std::min(f.ms, ms(Wall::now() - start));
    f.growthMb = std::max(f.growthMb, double(skylark::testing::peakResidentBytes() - before) / (1024.0 * 1024.0));
    start = Wall::now();
    if (!anchorRound(curl, envelope, anchorPath)) {
      std::printf("ews_large: the anchor of %s failed\n", name);
      return false;
    }
    f.anchorMs = std::min(f.anchorMs, ms(Wall::now() - start));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::EwsServer server;
  if (!server.start()) {
    std::printf("ews_large: the stand-in did not start\n");
    return 1;
  }
  QTemporaryDir folder;
  auto transport = std::make_shared<EwsTransport>(http::HttpEngine::create(), std::make_shared<EwsAuthPolicy>(),
                                                  bench::aliceEndpoint(server.url()));
  EwsConnection connection(transport);
  connection.setContentDirectory(folder.path());
  bench::EwsCurl curl(server.url(), true);
  const QString id = QStringLiteral("huge-%1").arg(kSize);
  const QString anchorPath = folder.filePath(QStringLiteral("anchor.xml"));

  Figures item, attachment;
  const bool itemOk = measure(
      "GetItem",
      [&] {
        Error e;
        const auto got = connection.getItemsMimeStreamed({id}, &e);
        return got && (*got)[0].item && (*got)[0].item->mimeFile && (*got)[0].item->mimeFile->size() == kSize;
      },
      curl, getItemsMimeEnvelope({id}).xmlData(), anchorPath, item);
  const bool attachmentOk = measure(
      "GetAttachment",
      [&] {
        Error e;
        const auto got = connection.getAttachments({id}, &e);
        return got && got->size() == 1 && (*got)[0].file && (*got)[0].size == kSize;
      },
      curl, getAttachmentEnvelope({id}).xmlData(), anchorPath, attachment);
  if (!itemOk || !attachmentOk) return 1;
  std::printf("get_item_100mb_ms: %.1f\n", item.ms);
  std::printf("get_item_100mb_anchor_ms: %.1f (anchor: libcurl easy saving the same answer + bare SAX pass)\n", item.anchorMs);
  std::printf("get_item_100mb_ratio: %.3f (limit 1.5)\n", item.ms / item.anchorMs);
  std::printf("get_item_100mb_rss_mb: %.1f (growth over the RSS before the call; limit 24)\n", item.growthMb);
  std::printf("get_attachment_100mb_ms: %.1f\n", attachment.ms);
  std::printf("get_attachment_100mb_anchor_ms: %.1f (anchor: libcurl easy saving the same answer + bare SAX pass)\n", attachment.anchorMs);
  std::printf("get_attachment_100mb_ratio: %.3f\n", attachment.ms / attachment.anchorMs);
  std::printf("get_attachment_100mb_rss_mb: %.1f (growth over the RSS before the call; limit 24)\n", attachment.growthMb);
  curl_global_cleanup();
  return 0;
}
