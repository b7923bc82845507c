// How fast the MIME layer reads whole messages, against GMime's bare parse of the same bytes in the
// same run: a corpus made here (plain text, HTML with inline images, alternative bodies with
// attachments, a forwarded message; 2 KB to 2 MB) read for its header and parts (the bodies and
// attachment contents are decoded when first asked for; parse_and_decode_us_per_msg gives the cost
// of reading all of them too), and one message whose Subject is a megabyte
// of unterminated encoded words, which must read in time linear in its length. Then the project's
// own fixtures (every .eml under tests/data: real mail's ways of going wrong, a few KB each) and a
// message of 2,000 parts.
#include "platform/mail/GMimeHeaders.h"
#include "platform/mail/GMimeRuntime.h"
#include "platform/mail/MCOMessageParser.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include <time.h>

using namespace skylark;

namespace {

std::mt19937 rng(16);

const char* const kWords[] = {"report", "budget", "meeting", "invoice", "project", "travel", "lunch", "release",
                              "draft", "review", "server", "backup", "holiday", "contract", "design", "Grüße",
                              "schedule", "customer", "shipment", "payment", "planning", "feedback", "café"};

// Text of about `bytes` bytes in lines of at most 76 characters.
QByteArray text(qsizetype bytes) {
  QByteArray out;
  out.reserve(bytes + 100);
  qsizetype line = 0;
  while (out.size() < bytes) {
    const QByteArray w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    if (line + w.size() > 75) {
      out += "\r\n";
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += w;
    line += w.size();
  }
  return out + "\r\n";
}

QByteArray html(qsizetype bytes, int images) {
  QByteArray out = "<html><body>\r\n";
  for (int i = 0; i < images; ++i) out += "<img src=\"cid:image" + QByteArray::number(i) + "@bench\">\r\n";
  while (out.size() < bytes) out += "<p>" + text(300) + "</p>\r\n";
  return out + "</body></html>\r\n";
}

// Base64 of random bytes, in lines of 76.
QByteArray base64(qsizetype bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (char& c : raw) c = static_cast<char>(rng());
  const QByteArray encoded = raw.toBase64();
  QByteArray out;
  out.reserve(encoded.size() + encoded.size() / 38 + 2);
  for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

QByteArray header(const char* subject, const QByteArray& type) {
  return QByteArray("From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\r\n"
                    "To: \"Doe, Jane\" <jane@example.com>, bob@example.com (Bob Smith)\r\n"
                    "Subject: ") + subject + "\r\nDate: Tue, 02 Jan 2024 10:00:00 +0100\r\n"
         "Message-ID: <" + QByteArray::number(rng()) + "@bench.example.org>\r\n"
         "References: <a@example.org> <b@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n";
}

QByteArray plainMessage(qsizetype size) {
  return header("Plain text", "text/plain; charset=utf-8") + "Content-Transfer-Encoding: 8bit\r\n\r\n" + text(size);
}

QByteArray htmlWithImages(qsizetype size) {
  const int images = size > 100000 ? 4 : 1;
  QByteArray m = header("HTML with images", "multipart/related; boundary=\"rel\"; type=\"text/html\"") + "\r\n--rel\r\n"
                 "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + html(size / 4, images);
  for (int i = 0; i < images; ++i)
    m += "--rel\r\nContent-Type: image/png; name=\"image" + QByteArray::number(i) + ".png\"\r\nContent-ID: <image" +
         QByteArray::number(i) + "@bench>\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64(size * 3 / 4 / images * 3 / 4);
  return m + "--rel--\r\n";
}

QByteArray alternativeWithAttachments(qsizetype size) {
  return header("Alternative with attachments", "multipart/mixed; boundary=\"mix\"") +
         "\r\nThis is a multi-part message in MIME format.\r\n--mix\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
         "--alt\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         text(size / 8) + "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html(size / 8, 0) +
         "--alt--\r\n--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64(size / 2) + "--mix\r\nContent-Type: text/csv; name=\"figures.csv\"\r\n"
         "Content-Disposition: attachment; filename=\"figures.csv\"\r\n\r\n" + text(size / 8) + "--mix--\r\n";
}

QByteArray forwarded(qsizetype size) {
  return header("Fwd: Alternative with attachments", "multipart/mixed; boundary=\"fwd\"") +
         "\r\n--fwd\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the forwarded message.\r\n"
         "--fwd\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" +
         alternativeWithAttachments(size) + "--fwd--\r\n";
}

// CPU time of this thread: on a shared machine wall time mostly measures the other programs.
class Clock {
 public:
  void start() { start_ = now(); }
  qint64 nsecsElapsed() const { return now() - start_; }

 private:
  static qint64 now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  qint64 start_ = 0;
};

// Microseconds per parse of each message, averaged over the corpus, for each way of parsing.
// The ways take turns on every message, in batches, and the least disturbed batch of each is its
// cost: the machine is shared, and turns make a burst of load fall on all of them alike.
template <size_t N>
std::array<double, N> microsecondsPerMessage(const QList<QByteArray>& corpus, const std::array<void (*)(const QByteArray&), N>& ways) {
  std::array<double, N> total{};
  for (const QByteArray& m : corpus) {
    const int rounds = std::max(2, static_cast<int>(1'000'000 / std::max<qsizetype>(m.size(), 1)));
    std::array<double, N> best;
    best.fill(1e30);
    for (int batch = 0; batch < 7; ++batch) {
      for (size_t w = 0; w < N; ++w) {
        Clock t;
        t.start();
        for (int i = 0; i < rounds; ++i) ways[w](m);
        best[w] = std::min(best[w], static_cast<double>(t.nsecsElapsed()) / 1000.0 / rounds);
      }
    }
    for (size_t w = 0; w < N; ++w) total[w] += best[w] / corpus.size();
    if (qEnvironmentVariableIsSet("SKYLARK_BENCH_DETAIL")) {
      std::printf("  %lld bytes:", static_cast<long long>(m.size()));
      for (double b : best) std::printf(" %.1f us", b);
      std::printf("\n");
    }
  }
  return total;
}

// Reading one fixture, which need not be a message at all.
void fixtureParse(const QByteArray& m) { (void)MCOMessageParser::messageParserWithData(m); }

void fixtureParseAndDecode(const QByteArray& m) {
  auto parsed = MCOMessageParser::messageParserWithData(m);
  if (!parsed) return;
  (void)parsed->plainBody();
  (void)parsed->htmlBodyRendering();
  for (const MCOPartPtr& p : parsed->attachments() + parsed->htmlInlineAttachments()) (void)p->data();
}

QList<QByteArray> projectFixtures() {
  QList<QByteArray> out;
  // The compiler names this file relative to the build folder, the executable's parent.
  QString source = QStringLiteral(__FILE__);
  if (QFileInfo(source).isRelative())
    source = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral("../") + source);
  const QString root = QFileInfo(source).absoluteDir().filePath(QStringLiteral("../tests/data"));
  QStringList paths;
  for (QDirIterator it(root, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) paths << it.next();
  paths.sort();
  for (const QString& path : paths) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) out << f.readAll();
  }
  return out;
}

void gmimeParse(const QByteArray& m) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(m.constData(), static_cast<size_t>(m.size()));
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
}

void ourParse(const QByteArray& m) {
  auto parsed = MCOMessageParser::messageParserWithData(m);
  if (!parsed || !parsed->mainPart()) std::fprintf(stderr, "a corpus message did not parse\n");
}

// Reading everything a message view shows: both bodies and every attachment's content.
void ourParseAndDecode(const QByteArray& m) {
  auto parsed = MCOMessageParser::messageParserWithData(m);
  (void)parsed->plainBody();
  if (parsed->htmlBodyRendering().isEmpty()) std::fprintf(stderr, "a corpus message has no body\n");
  for (const MCOPartPtr& p : parsed->attachments() + parsed->htmlInlineAttachments())
    if (p->data().isEmpty()) std::fprintf(stderr, "an attachment is empty\n");
}

}  // namespace

int main() {
  ensureGMimeInitialised();
  QList<QByteArray> corpus;
  for (qsizetype size : {2'000, 20'000, 200'000, 2'000'000})
    for (auto make : {plainMessage, htmlWithImages, alternativeWithAttachments, forwarded}) corpus << make(size);
  // SKYLARK_BENCH_ONLY=i keeps the i-th message alone, to look at one closely.
  if (qEnvironmentVariableIsSet("SKYLARK_BENCH_ONLY")) corpus = {corpus.value(qEnvironmentVariableIntValue("SKYLARK_BENCH_ONLY"))};
  qsizetype bytes = 0;
  for (const QByteArray& m : corpus) bytes += m.size();
  std::printf("corpus_messages: %lld\ncorpus_bytes: %lld\n", static_cast<long long>(corpus.size()), static_cast<long long>(bytes));

  const auto [gmime, ours, decoded] = microsecondsPerMessage<3>(corpus, {gmimeParse, ourParse, ourParseAndDecode});
  std::printf("parse_us_per_msg: %.1f\ngmime_parse_us_per_msg: %.1f\nparse_ratio: %.2f\n", ours, gmime, ours / gmime);
  // Not part of the ratio: GMime's bare parse decodes nothing.
  std::printf("parse_and_decode_us_per_msg: %.1f\n", decoded);

  QByteArray subject;
  while (subject.size() < 1024 * 1024) subject += "=?utf-8?q?ab ";
  const QByteArray longHeader = "From: a@example.com\r\nSubject: " + subject +
                                "\r\nMessage-ID: <long@bench>\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    Clock t;
    t.start();
    auto parsed = MCOMessageParser::messageParserWithData(longHeader);
    best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (!parsed || parsed->header()->subject().size() < subject.size() - 1) std::fprintf(stderr, "the long subject was cut\n");
  }
  std::printf("long_header_ms: %.1f\n", best);

  QByteArray manyParts = "From: a@example.com\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n";
  for (int i = 0; i < 2000; ++i) manyParts += "--p\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n";
  manyParts += "--p--\r\n";
  best = 1e30;
  for (int i = 0; i < 5; ++i) {
    Clock t;
    t.start();
    auto parsed = MCOMessageParser::messageParserWithData(manyParts);
    best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (!parsed || parsed->attachments().size() != 2000) std::fprintf(stderr, "the parts were not all read\n");
  }
  std::printf("two_thousand_parts_ms: %.1f\n", best);

  const QList<QByteArray> fixtures = projectFixtures();
  std::printf("fixtures_messages: %lld\n", static_cast<long long>(fixtures.size()));
  if (!fixtures.isEmpty()) {
    const auto [fixturesGmime, fixturesOurs, fixturesDecoded] =
        microsecondsPerMessage<3>(fixtures, {gmimeParse, fixtureParse, fixtureParseAndDecode});
    std::printf("fixtures_parse_us_per_msg: %.2f\nfixtures_gmime_parse_us_per_msg: %.2f\nfixtures_parse_ratio: %.2f\n"
                "fixtures_parse_and_decode_us_per_msg: %.2f\n",
                fixturesOurs, fixturesGmime, fixturesOurs / fixturesGmime, fixturesDecoded);
  }
  return 0;
}
