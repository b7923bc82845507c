// How fast message details are built: the IMAP builder against reading the same header fields
// into strings, and the RFC 822 builder against the MIME parse plus body decode of the same
// message, over the MIME fixtures and a few generated messages (plain, HTML with inline images,
// attachments).
#include "model/ImapDetailBuilder.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "model/Rfc822DetailBuilder.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOMessageParser.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cstdio>

#include "BenchStats.h"

using namespace skylark;

namespace {

QList<QByteArray> corpus() {
  QList<QByteArray> out;
  const QString dir = QStringLiteral(SKYLARK_SOURCE_DIR "/tests/data/platform/mail");
  for (const QString& name : QDir(dir).entryList({QStringLiteral("*.eml")}, QDir::Files)) {
    QFile f(dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::ReadOnly)) out << f.readAll();
  }
  QByteArray text;
  for (int i = 0; i < 2000; ++i) text += "the quarterly report is attached and the meeting moves to friday\r\n";
  const QByteArray head =
      "From: Ann Example <ann@example.com>\r\nTo: Bob <bob@example.com>, Carol <carol@example.com>\r\n"
      "Cc: team@example.com\r\nSubject: Quarterly figures\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
      "Message-ID: <gen-%1@example.com>\r\nReferences: <a@x> <b@x>\r\nX-Priority: 3 (Normal)\r\nMIME-Version: 1.0\r\n";
  out << head + "Content-Type: text/plain\r\n\r\n" + text;
  out << head + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
                "--r\r\nContent-Type: text/html\r\n\r\n<p>" + text + "<img src=\"cid:i1@x\"></p>\r\n"
                "--r\r\nContent-Type: image/png\r\nContent-ID: <i1@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             QByteArray(20000, 'A').toBase64() + "\r\n--r--\r\n--m\r\nContent-Type: application/pdf\r\n"
             "Content-Disposition: attachment; filename=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             QByteArray(50000, 'B').toBase64() + "\r\n--m--\r\n";
  return out;
}

// What any client pays to file a fetched message: its header fields as strings.
qsizetype headerCopy(const MCOMessageHeader& h) {
  QStringList fields{h.messageID(), h.subject(), h.date().toString(Qt::ISODate), h.receivedDate().toString(Qt::ISODate),
                     h.headerValueForName(QStringLiteral("X-Priority"))};
  fields << h.references() << h.inReplyTo();
  if (h.from()) fields << h.from()->mailbox() << h.from()->displayName();
  for (const QList<MCOAddress>* list : {&h.to(), &h.cc(), &h.bcc(), &h.replyTo()}) {
    for (const MCOAddress& a : *list) fields << a.mailbox() << a.displayName();
  }
  qsizetype n = 0;
  for (const QString& f : fields) n += f.size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool imapOnly = argc > 1 && QByteArray(argv[1]) == "imap";  // for profiling
  const QList<QByteArray> messages = corpus();
  QList<MCOIMAPMessage> fetched;
  for (const QByteArray& data : messages) {
    const auto parser = MCOMessageParser::messageParserWithData(data);
    if (!parser) continue;
    MCOIMAPMessage m(parser->header());
    m.setUid(7);
    m.setMainPart(parser->mainPart());
    fetched << m;
  }
  const int kRepeat = imapOnly ? 2000 : 200;
  qsizetype sink = 0;
  // The builder is handed its record; making records is not its work.
  QList<LightModelPtr> records;
  for (qsizetype i = 0; i < fetched.size() * kRepeat; ++i) records << LightModel::init();
  // The IMAP intake passes the account's sort-date choice; the details live on after the build.
  // Rounds of the build and of the anchor alternate, so both meet the same machine.
  std::vector<DetailPtr> built;
  std::vector<double> buildRounds, copyRounds;
  for (int round = 0; round < 9; ++round) {
    built.assign(size_t(records.size()), nullptr);
    double start = bench::threadCpuSeconds();
    qsizetype i = 0;
    for (int r = 0; r < kRepeat; ++r) {
      for (const MCOIMAPMessage& m : fetched) {
        built[size_t(i)] = BuildImapDetail(m, records[i], false);
        ++i;
      }
    }
    buildRounds.push_back(bench::threadCpuSeconds() - start);
    start = bench::threadCpuSeconds();
    for (int r = 0; r < kRepeat; ++r) {
      for (const MCOIMAPMessage& m : fetched) sink += headerCopy(*m.header());
    }
    copyRounds.push_back(bench::threadCpuSeconds() - start);
  }
  const double imap = bench::best(buildRounds);
  const double copy = bench::best(copyRounds);
  const double n = double(kRepeat) * double(fetched.size());
  std::printf("imap_build_us_per_msg: %.2f\n", imap / n * 1e6);
  std::printf("anchor_header_copy_us_per_msg: %.2f\n", copy / n * 1e6);
  std::printf("imap_build_ratio: %.2f\n", imap / copy);
  if (imapOnly) return 0;

  constexpr int kRepeat822 = 10;
  // Alternating rounds again, for the same reason.
  std::vector<double> rfcRounds, parseRounds;
  for (int round = 0; round < 9; ++round) {
    double start = bench::threadCpuSeconds();
    for (int r = 0; r < kRepeat822; ++r) {
      for (const QByteArray& data : messages) {
        if (BuildRfc822Detail(data, QStringLiteral("u"), records[0], false)) ++sink;
      }
    }
    rfcRounds.push_back(bench::threadCpuSeconds() - start);
    start = bench::threadCpuSeconds();
    for (int r = 0; r < kRepeat822; ++r) {
      for (const QByteArray& data : messages) {
        const auto parser = MCOMessageParser::messageParserWithData(data);
        if (!parser) continue;
        sink += parser->plainBody().value_or(QString()).size() + parser->htmlBodyRendering().size();
        for (const MCOPartPtr& p : parser->attachments()) sink += p->data().size();
        for (const MCOPartPtr& p : parser->htmlInlineAttachments()) sink += p->data().size();
      }
    }
    parseRounds.push_back(bench::threadCpuSeconds() - start);
  }
  const double rfc = bench::best(rfcRounds);
  const double parse = bench::best(parseRounds);
  const double m = double(kRepeat822) * double(messages.size());
  std::printf("rfc822_build_us_per_msg: %.2f\n", rfc / m * 1e6);
  std::printf("anchor_parse_decode_us_per_msg: %.2f\n", parse / m * 1e6);
  std::printf("rfc822_build_ratio: %.2f\n", rfc / parse);

  // The naming plan: 20,000 parts of one name cost about what 20,000 distinct names cost.
  QList<PartSource> same, distinct;
  for (int i = 0; i < 20000; ++i) {
    same.append({QStringLiteral("image.png"), {}, QStringLiteral("image/png"), false});
    distinct.append({QStringLiteral("image%1.png").arg(i), {}, QStringLiteral("image/png"), false});
  }
  const double sameTime = bench::bestThreadSeconds(5, [&] { sink += PlanParts(same).size(); });
  const double distinctTime = bench::bestThreadSeconds(5, [&] { sink += PlanParts(distinct).size(); });
  std::printf("plan_same_name_ratio: %.2f\n", sameTime / distinctTime);
  if (sink == 42) std::puts("");
  return 0;
}
