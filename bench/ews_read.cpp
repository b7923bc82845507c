// The Exchange client's readers over answers the size a large folder gives: a SyncFolderItems
// answer of 10,000 creates, 500 updates and 500 deletes (about 3.4 MB), read by the client's
// reader, against a bare libxml2 SAX2 push pass over the same bytes in 64 KiB chunks in the same
// run; and a GetItem answer carrying a 1 MB message's MIME content (about 1.4 MB of Base64 text),
// read into a file as the raw source's fetch reads it, against the same bare pass. Thread CPU
// time, best of seven rounds.
#include <libxml/parser.h>

#include <cstdio>

#include "BenchStats.h"
#include "backends/exchange/ews/EwsContent.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsReader.h"
#include "backends/exchange/ews/EwsSync.h"

#include <QFile>
#include <QTemporaryDir>

using namespace skylark;

namespace {

// Every entry gets an Id of its own: the running number separates entries of one kind, and the
// last letter before it (A, B or C) separates creates, updates and deletes.
QByteArray syncAnswer() {
  QByteArray changes;
  // Starting at 100000 keeps the number at six digits, so all create Ids have one length.
  for (int n = 0; n < 10000; ++n)
    changes += QByteArray("<t:Create><t:Message><t:ItemId Id=\"AAMkADk0ZGI3NmI4LTBlNzQtNDc2Yi05YjBkLWE3ZmM3ZDQ1N2E2ZQBGAAAAAA") +
               QByteArray::number(100000 + n) + "AAA=\" ChangeKey=\"CQAAABYAAAD5bT8ZoE7dQ7L3" + QByteArray::number(n) +
               "\"/><t:DateTimeReceived>2024-05-01T10:11:12Z</t:DateTimeReceived></t:Message></t:Create>";
  // These times carry a fraction and a +02:00 offset where the creates end in Z, so the input
  // holds both forms.
  for (int n = 0; n < 500; ++n)
    changes += QByteArray("<t:Update><t:Message><t:ItemId Id=\"AAMkADk0ZGI3NmI4LTBlNzQtNDc2Yi05YjBkLWE3ZmM3ZDQ1N2E2ZQBGAAAAAB") +
               QByteArray::number(n) + "AAA=\" ChangeKey=\"CQAAABYAAAD5bT8ZoE7dQ7L3u" + QByteArray::number(n) +
               "\"/><t:DateTimeReceived>2024-05-01T10:11:12.5+02:00</t:DateTimeReceived></t:Message></t:Update>";
  // A delete names its ItemId directly, with no message around it: two elements, against four for
  // a create or an update.
  for (int n = 0; n < 500; ++n)
    changes += QByteArray("<t:Delete><t:ItemId Id=\"AAMkADk0ZGI3NmI4LTBlNzQtNDc2Yi05YjBkLWE3ZmM3ZDQ1N2E2ZQBGAAAAAC") +
               QByteArray::number(n) + "AAA=\" ChangeKey=\"CQAAAB\"/></t:Delete>";
  // The prefixes m and t are declared here, so the fragments above are namespace-valid only once
  // they stand inside this envelope.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<m:SyncFolderItemsResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
         "<m:SyncFolderItemsResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:SyncState>H4sIAAAAAAAEAGNgYGcAAkYGBgA=</m:SyncState><m:IncludesLastItemInRange>false</m:IncludesLastItemInRange>"
         "<m:Changes>" +
         changes + "</m:Changes></m:SyncFolderItemsResponseMessage></m:ResponseMessages></m:SyncFolderItemsResponse></s:Body></s:Envelope>";
}

// A GetItem answer with one message's MIME content, its Base64 in one piece as the server sends it.
QByteArray mimeAnswer(const QByteArray& message) {
  const QByteArray lines = message.toBase64();
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<m:GetItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
         "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items><t:Message>"
         "<t:MimeContent CharacterSet=\"UTF-8\">" +
         lines + "</t:MimeContent><t:ItemId Id=\"AAMkRaw\" ChangeKey=\"CQAAAB\"/></t:Message></m:Items></m:GetItemResponseMessage>"
                 "</m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";
}

// A bare SAX2 pass: namespaced element callbacks and character data, nothing kept.
long barePass(const QByteArray& body) {
  // The handler takes plain C function pointers, so its lambdas cannot capture and the count has
  // to be static. It is cleared on each call, or the rounds would add up; two passes must not run
  // at once.
  static long elements = 0;
  elements = 0;
  xmlSAXHandler sax{};
  // libxml2 calls startElementNs only when this mark is set; without it the count would stay 0.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                          const xmlChar**) { ++elements; };
  sax.characters = [](void*, const xmlChar*, int) {};
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  constexpr qsizetype kChunk = 64 * 1024;
  // The last chunk is whatever remains: 100,000 bytes would go as 65,536 and then 34,464. The cast
  // to int cannot overflow, as no chunk exceeds 64 KiB.
  for (qsizetype at = 0; at < body.size(); at += kChunk)
    xmlParseChunk(ctxt, body.constData() + at, int(std::min(kChunk, body.size() - at)), 0);
  // An empty chunk with the terminate flag ends the document; until then the parser may hold back
  // the tail of its input.
  xmlParseChunk(ctxt, nullptr, 0, 1);
  xmlFreeParserCtxt(ctxt);
  return elements;
}

}  // namespace

int main() {
  const QByteArray body = syncAnswer();
  std::printf("sync10k_answer_bytes: %lld\n", static_cast<long long>(body.size()));
  long elements = 0;
  qsizetype created = 0;
  const double anchor = bench::bestThreadSeconds(7, [&] { elements = barePass(body); });
  const double reader = bench::bestThreadSeconds(7, [&] {
    const ews::SyncFolderItemsRead read = ews::readSyncFolderItems(body);
    // A failed read gives -1, which can never match the 11,000 (10,000 + 500 + 500) that the exit
    // status asks for.
    created = read.error ? -1 : read.items.created.size() + read.items.updated.size() + read.items.deleted.size();
  });
  std::printf("sync10k_changes_read: %lld\n", static_cast<long long>(created));
  // For this answer the count should be 43,009: 10,500 × 4 for creates and updates, 500 × 2 for
  // deletes, and 9 elements around them.
  std::printf("sync10k_sax_elements: %ld\n", elements);
  std::printf("sync10k_bare_sax_ms: %.2f\n", anchor * 1000);
  std::printf("sync10k_parse_ms: %.2f\n", reader * 1000);
  std::printf("sync10k_parse_ratio: %.2f\n", reader / anchor);

  // The body's Latin-1 bytes are not valid UTF-8, so any text decoding on the way would show in
  // the comparison. The literal below is split after \xdf because the following "e" is a hex digit
  // and would be read into the escape.
  QByteArray message = "From: a@corp.test\r\nSubject: A megabyte\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n";
  while (message.size() < 1024 * 1024) message += "Gr\xfc\xdf" "e aus K\xf6ln, und keine Pause f\xfcr lange Nachrichten.\r\n";
  const QByteArray mime = mimeAnswer(message);
  QTemporaryDir content;
  bool same = false;
  const double mimeAnchor = bench::bestThreadSeconds(7, [&] { (void)barePass(mime); });
  const double mimeReader = bench::bestThreadSeconds(7, [&] {
    // Reader and parser are new in each round. The parser is built on the reader's handler, so the
    // reader is declared first and destroyed last.
    ews::ItemOutcomesReader items(content.path());
    ews::EwsReader xml(items.handler(), ews::EwsReader::forMessages());
    Error error = xml.feed(mime.constData(), mime.size());
    // finish() runs only after a feed without error, so the first error is the one kept.
    if (!error) error = xml.finish();
    const QList<ews::EwsItemOutcome> outcomes = error ? QList<ews::EwsItemOutcome>{} : items.take(1, &error);
    // Cleared before the checks, so a round that fails or yields no item cannot keep an earlier
    // round's true.
    same = false;
    if (outcomes.size() == 1 && outcomes.first().item) {
      const EXItem& item = *outcomes.first().item;
      QByteArray bytes = item.mimeContent;
      // Content held in a file takes precedence over the bytes in the item. Reading it back is
      // inside the timed part.
      if (item.mimeFile) {
        QFile file(item.mimeFile->path());
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      }
      same = bytes == message;
    }
  });
  std::printf("mime1mb_answer_bytes: %lld\n", static_cast<long long>(mime.size()));
  std::printf("mime1mb_bare_sax_ms: %.2f\n", mimeAnchor * 1000);
  std::printf("mime1mb_read_ms: %.2f (the content decoded into its file and read back)\n", mimeReader * 1000);
  std::printf("mime1mb_read_ratio: %.2f\n", mimeReader / mimeAnchor);
  // The request side of a small call: a ResolveNames envelope made as bytes, per call.
  qsizetype envelopeBytes = 0;
  const double envelope = bench::bestThreadSeconds(7, [&] {
    // The sum runs on through the rounds, so the division by 7000 below stands for 7 rounds of
    // 1,000 envelopes and must follow either count.
    for (int n = 0; n < 1000; ++n) envelopeBytes += ews::resolveNamesEnvelope(QStringLiteral("morgan")).xmlData().size();
  });
  // Seconds for 1,000 calls times 1,000 are microseconds per call: 0.004 s prints as 4.00.
  std::printf("resolve_envelope_us: %.2f (%lld bytes)\n", envelope * 1000, static_cast<long long>(envelopeBytes / 7000));
  if (!same) std::printf("mime1mb: the content read differs from the message\n");
  // Only correctness decides the exit status; the times and ratios are just printed.
  return created == 11000 && same ? 0 : 1;
}
