// An Exchange message's content over the loopback EWS stand-in (tests/servers/ews_server.py), on
// the roads the account's on-demand work takes: the raw source of a 1 MB message (GetItem of its
// MIME content, read as the answer arrives, the bytes read back whole), and a 1 MB message file
// stored in a folder (CreateItem SaveOnly with the file's Base64 and its message flags), each
// against libcurl's easy interface posting the same request on a signed-in connection; and an
// account's 5,000 contacts read from the start as the address store's import reads them, against
// libcurl posting the same listing, pages and item requests on a connection of its own; and the
// first answer of the composer's Exchange name search (ResolveNames on a connection of its own,
// the answer back on the main thread) against libcurl posting the same ResolveNames signed in;
// and 2,000 messages of 20 KB carried from an Exchange folder into a folder of a Dovecot user by
// the transfer runner (the Exchange account and the IMAP account as the program opens them, the
// history on a Local.db), against libcurl posting GetItem of the same ids ten at a time with a
// plain socket client APPENDing each source to Dovecot.
#include "backends/exchange/account/ExchangeContacts.h"
#include "backends/exchange/ews/EwsContacts.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "contacts/directory/ExchangeNameSearch.h"
#include "platform/foundation/MainQueue.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsSend.h"

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchExchangeAccount.h"
#include "BenchStats.h"
#include "BenchTransfer.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeTransfers.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <future>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A Latin-1 message with an 8-bit body: bytes that no text decoding may touch.
QByteArray messageOf(const QString& id, qsizetype size) {
  QByteArray m = "From: Alice Corp <alice@corp.test>\r\nTo: user07@corp.example\r\nSubject: A megabyte\r\nMessage-ID: <" + id.toLatin1() +
                 ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  const QByteArray line = "Gr\xfc\xdf" "e aus K\xf6ln, und keine Pause f\xfcr lange Nachrichten.\r\n";
  while (m.size() < size) m += line;
  return m;
}

// The contacts folder read from the start by the raw client: the listing, the distinguished
// folder, then every page and 20 items a request, as the source asks them. False on a failure.
bool rawContacts(const QUrl& url, qsizetype* items) {
  bench::EwsCurl raw(url, true);
  if (!raw.post(findFolderEnvelope(QStringLiteral("msgfolderroot"), QStringLiteral("Deep")).xmlData()) ||
      !raw.post(getFolderEnvelope(QStringLiteral("contacts"), true).xmlData()))
    return false;
  static const QRegularExpression stateRe(QStringLiteral("<m:SyncState>([^<]*)</m:SyncState>"));
  static const QRegularExpression idRe(QStringLiteral("<t:ItemId Id=\"([^\"]*)\""));
  QString state;
  *items = 0;
  for (int page = 0; page < 1000; ++page) {
    if (!raw.post(syncFolderItemsEnvelope(QStringLiteral("AAMkContacts"), state, 100, false, false).xmlData())) return false;
    const QString answer = QString::fromUtf8(raw.answer);
    state = stateRe.match(answer).captured(1);
    QStringList ids;
    for (auto it = idRe.globalMatch(answer); it.hasNext();) ids << it.next().captured(1);
    const bool more = answer.contains(QLatin1String("<m:IncludesLastItemInRange>false"));
    for (qsizetype at = 0; at < ids.size(); at += 20) {
      if (!raw.post(getContactsEnvelope(ids.mid(at, 20)).xmlData())) return false;
      *items += raw.answer.count("<t:Contact>");
    }
    if (!more) break;
  }
  return !state.isEmpty();
}

constexpr int kTransferCount = 2000;
const int kDovecotBase = bench::benchPortBase(bench::default_ports::kExchangeContent);
const std::string kDovecotDir = "/tmp/skylark-test-servers-" + std::to_string(kDovecotBase);
const char* kTarget = "user61";

// The raw client's road: GetItem of ten ids a request, each source APPENDed to Dovecot's Anchor
// as it is read out of the answer; milliseconds, or -1.
double rawTransfer(const QUrl& url, const QStringList& ids) {
  bench::EwsCurl raw(url, true);
  bench::RawImap imap;
  if (!raw.post(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData()) || !bench::rawLogin(imap, kDovecotBase, kTarget)) return -1;
  int appended = 0;
  const auto start = Wall::now();
  for (qsizetype at = 0; at < ids.size(); at += 10) {
    if (!raw.post(getItemsMimeEnvelope(ids.mid(at, 10)).xmlData())) return -1;
    for (qsizetype from = 0;;) {
      const qsizetype open = raw.answer.indexOf("<t:MimeContent", from);
      if (open < 0) break;
      const qsizetype body = raw.answer.indexOf('>', open) + 1;
      const qsizetype close = raw.answer.indexOf("</t:MimeContent>", body);
      if (body <= 0 || close < 0) return -1;
      const QByteArray source = QByteArray::fromBase64(QByteArray::fromRawData(raw.answer.constData() + body, close - body));
      if (!bench::rawAppend(imap, "Anchor", source.toStdString())) return -1;
      ++appended;
      from = close;
    }
  }
  return appended == ids.size() ? ms(Wall::now() - start) : -1;
}

// transfer_2000_ms against its raw anchor, best of three rounds each, taken by turns. False on a failure.
bool transferFigures(const bench::EwsServer& server, double* transfer, double* anchor) {
  *transfer = *anchor = 1e18;
  accountstest::AccountEnv env;
  QTemporaryDir root;
  env.install([&](AccountServices& s) { s.dataRoot = root.filePath(QStringLiteral("data")); });
  const InstallKey key = skylark::testing::installKeyForTesting();
  const ModelServices saved = ModelServices::get();
  ModelServices services = saved;
  services.details = std::make_shared<MessageDetails>();
  ModelServices::install(key, services);
  bool ok = false;
  for (int round = 0; round < 3; ++round) {
    ok = false;
    const QString folder = QStringLiteral("AAMkCarry%1").arg(round);
    const QJsonArray ids = server.control(QStringLiteral("add_folder"), {{"id", folder}, {"name", QStringLiteral("Carry %1").arg(round)}}).isEmpty()
                               ? QJsonArray()
                               : server.control(QStringLiteral("generate"), {{"folder", folder}, {"count", kTransferCount}, {"size", 20 * 1024},
                                                                             {"tag", QStringLiteral("carry%1").arg(round)}})
                                     .value(QStringLiteral("ids"))
                                     .toArray();
    if (ids.size() != kTransferCount || !bench::resetMailbox(kDovecotBase, kTarget, {"Kept", "Anchor"})) break;
    QTemporaryDir place;
    bench::TransferProgram p;
    TlsVerifier::setAdditionalCaFile(QString::fromStdString(kDovecotDir + "/certs/ca.crt"));
    p.local = DbQuill::initWithName(QStringLiteral("Local"), place.path(), false);
    StoreSchema::InitLocalDb(*p.local);
    p.history = Operations::create(p.local, UndoStack::create());
    p.history->Initialize();
    p.history->transfers()->setEnds(exchangeTransferEnds());
    OpModel::setOperationsPort(key, p.history);
    bench::ExchangeConnections connections(key);
    auto exchange = std::make_shared<ExchangeAccount>();
    exchange->setProvider(bench::aliceExchangeProvider(server.url().toString()));
    exchange->setRowid(2);
    if (!exchange->CreateAccount()) break;
    std::promise<void> loaded;
    exchange->LoadAccount(false, [&loaded] { loaded.set_value(); });
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready || exchange->ListFolders().error) break;
    const FolderPtr carry = exchange->isFolderPresentUniqueId(folder);
    if (!carry || exchange->SyncFolder(carry).error) break;
    const QList<LightModelPtr> records = carry->Messages();
    p.target = p.open(kDovecotBase, kTarget);  // the first IMAP account opened: row 1
    OpModel::setAccountResolver([&](qint64 id) { return id == 1 ? AccountModelPtr(p.target) : AccountModelPtr(exchange); });
    const FolderPtr kept = p.target ? p.target->isFolderPresentName(QStringLiteral("Kept")) : nullptr;
    if (records.size() != kTransferCount || !kept) break;

    auto start = Wall::now();
    p.history->transfers()->TransferMessages(records, kept, false);
    if (!MainQueue::shared()->pumpUntil([&] { return p.history->transfers()->idle(); }, std::chrono::minutes(10))) break;
    const double took = ms(Wall::now() - start);
    bool complete = true;
    for (const OpModelPtr& op : p.history->data())
      if (op->opType() == kOpTypeClone || op->opType() == kOpTypeTransfer) complete = complete && op->status() == kOpStatusCompleted;
    QStringList itemIds;
    for (const QJsonValue& v : ids) itemIds << v.toString();
    const double bare = rawTransfer(server.url(), itemIds);
    bench::RawImap check;
    if (!complete || bare < 0 || !bench::rawLogin(check, kDovecotBase, kTarget) || !check.command("EXAMINE Kept") ||
        !check.command("FETCH " + std::to_string(kTransferCount) + " (UID)") || check.command("FETCH " + std::to_string(kTransferCount + 1) + " (UID)")) {
      std::printf("exchange_content: the transfer did not store every message in Dovecot\n");
      break;
    }
    *transfer = std::min(*transfer, took);
    *anchor = std::min(*anchor, bare);
    const Error closed = exchange->CloseDb();
    reportError(closed, QStringLiteral("closing the bench's Exchange account"));
    ok = closed.ok();
    if (!ok) break;
  }
  OpModel::setAccountResolver({});
  ModelServices::install(key, saved);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::EwsServer server;
  QTemporaryDir tmp;
  if (!server.start() || !tmp.isValid()) {
    std::printf("exchange_content: the stand-in did not start\n");
    return 1;
  }
  auto engine = http::HttpEngine::create();
  auto transport = std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), bench::aliceEndpoint(server.url()));
  EwsConnection connection(transport);
  connection.setContentDirectory(tmp.path());
  bench::EwsCurl curl(server.url(), true);
  Error error;
  if (!connection.getFolder(QStringLiteral("inbox"), true, &error) || !curl.post(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) {
    std::printf("exchange_content: sign-in failed: %s\n", qPrintable(error.description));
    return 1;
  }

  // transfer_2000_ms first, on the benchmark's own Dovecot.
  double transfer = 0, transferBare = 0;
  const bool dovecot = bench::runScript("start", kDovecotDir, kDovecotBase) == 0;
  const bool carried = dovecot && transferFigures(server, &transfer, &transferBare);
  if (dovecot) bench::runScript("stop", kDovecotDir, kDovecotBase);
  if (!carried) {
    std::printf("exchange_content: the transfer to Dovecot failed%s\n", dovecot ? "" : " (Dovecot did not start)");
    return 1;
  }

  std::vector<double> imported, importedBare, fetched, fetchedBare;
  for (int round = 0; round < 15; ++round) {
    // import_1mb_ms: the file's bytes as Base64, read flag set, counted stored when the server names the item.
    const QByteArray message = messageOf(QStringLiteral("content-%1@corp.test").arg(round), 1024 * 1024);
    auto start = Wall::now();
    EwsConnection::MimeItem item;
    item.folderId = QStringLiteral("AAMkInbox");
    item.disposition = saveOnly();
    item.base64 = message.toBase64();
    item.messageFlags = 1;
    const auto stored = connection.createItemMime(item, &error);
    imported.push_back(ms(Wall::now() - start));
    if (!stored || stored->size() != 1 || !stored->first().succeeded() || !stored->first().item || stored->first().item->idx.isEmpty()) {
      std::printf("exchange_content: the import failed: %s\n", qPrintable(error.description));
      return 1;
    }
    const QString id = stored->first().item->idx;
    const QByteArray other = messageOf(QStringLiteral("content-raw-%1@corp.test").arg(round), 1024 * 1024);
    const QByteArray rawImport = createItemMimeEnvelope(QString::fromLatin1(other.toBase64()), QStringLiteral("AAMkInbox"), saveOnly(), 1).xmlData();
    start = Wall::now();
    if (!curl.post(rawImport)) return 1;
    importedBare.push_back(ms(Wall::now() - start));

    // fetch_raw_1mb_ms: the stored message's source, its bytes in hand.
    start = Wall::now();
    const auto outcomes = connection.getItemsMimeStreamed({id}, &error);
    QByteArray bytes;
    if (outcomes && outcomes->size() == 1 && outcomes->first().item) {
      const EXItem& got = *outcomes->first().item;
      if (got.mimeFile) {
        QFile file(got.mimeFile->path());
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      } else {
        bytes = got.mimeContent;
      }
    }
    fetched.push_back(ms(Wall::now() - start));
    if (bytes != message) {
      std::printf("exchange_content: the source differs from the stored bytes (%s)\n", qPrintable(error.description));
      return 1;
    }
    const QByteArray rawFetch = getItemsMimeEnvelope({id}).xmlData();
    start = Wall::now();
    if (!curl.post(rawFetch) || curl.answer.size() < message.size()) return 1;
    fetchedBare.push_back(ms(Wall::now() - start));
  }
  // contacts_5000_s: 5,000 contacts, each read from the start (a state folder of its own).
  server.control(QStringLiteral("contacts"), {{QStringLiteral("count"), 5000}});
  std::vector<double> contacts, contactsBare;
  for (int round = 0; round < 3; ++round) {
    QTemporaryDir states;
    ExchangeContactsSource::Options o;
    o.account = QStringLiteral("alice@corp.test");
    o.stateFolder = states.filePath(QStringLiteral("ContactsFolders"));
    o.transport = [&](Error*) { return std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), bench::aliceEndpoint(server.url())); };
    ExchangeContactsSource source(std::move(o));
    auto start = Wall::now();
    const std::optional<ContactsBatch> batch = source.read();
    contacts.push_back(ms(Wall::now() - start) / 1000.0);
    if (!batch || batch->addresses.size() != 5500 || source.lastError()) {
      std::printf("exchange_content: the contacts read failed (%lld addresses): %s\n", batch ? qlonglong(batch->addresses.size()) : -1LL,
                  qPrintable(source.lastError().description));
      return 1;
    }
    qsizetype items = 0;
    start = Wall::now();
    if (!rawContacts(server.url(), &items) || items != 5000) {
      std::printf("exchange_content: the raw contacts read failed (%lld items)\n", qlonglong(items));
      return 1;
    }
    contactsBare.push_back(ms(Wall::now() - start) / 1000.0);
  }
  // resolve_first_answer_ms: from the search to its rows on the main thread (the composer waits
  // CompletionController::kServerDelay before it asks; that wait is the same for any client).
  const auto directory = EwsDirectory::create(QStringLiteral("alice@corp.test"), [&](Error*) {
    return std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), bench::aliceEndpoint(server.url()));
  });
  const auto names = std::make_shared<ExchangeNameSearch>([directory] { return QList<std::shared_ptr<ExchangeDirectory>>{directory}; });
  std::vector<double> resolved, resolvedBare;
  const QByteArray rawResolve = resolveNamesEnvelope(QStringLiteral("use")).xmlData();
  for (int round = 0; round < 15; ++round) {
    bool answered = false;
    qsizetype rows = 0;
    auto start = Wall::now();
    names->search(QStringLiteral("use"), [&](QList<DirectoryPerson> people) {
      rows = people.size();
      answered = true;
    });
    if (!MainQueue::shared()->pumpUntil([&] { return answered; }, std::chrono::seconds(30)) || rows != 3) {
      std::printf("exchange_content: the name search gave %lld rows\n", qlonglong(rows));
      return 1;
    }
    resolved.push_back(ms(Wall::now() - start));
    start = Wall::now();
    if (!curl.post(rawResolve) || !curl.answer.contains("user03@corp.example")) return 1;
    resolvedBare.push_back(ms(Wall::now() - start));
  }
  std::printf("transfer_2000_ms: %.1f\n", transfer);
  std::printf("transfer_2000_raw_ms: %.1f\n", transferBare);
  std::printf("transfer_2000_ratio: %.3f (limit 1.3)\n", transfer / transferBare);
  std::printf("resolve_first_answer_ms: %.2f\n", bench::median(resolved));
  std::printf("resolve_first_answer_curl_ms: %.2f\n", bench::median(resolvedBare));
  std::printf("resolve_first_answer_ratio: %.3f (limit 2, the composer's own wait before it asks aside)\n",
              bench::median(resolved) / bench::median(resolvedBare));
  std::printf("contacts_5000_s: %.3f\n", bench::median(contacts));
  std::printf("contacts_5000_curl_s: %.3f\n", bench::median(contactsBare));
  std::printf("contacts_5000_ratio: %.3f (limit 2.0)\n", bench::median(contacts) / bench::median(contactsBare));
  std::printf("fetch_raw_1mb_ms: %.2f\n", bench::median(fetched));
  std::printf("fetch_raw_1mb_curl_ms: %.2f\n", bench::median(fetchedBare));
  std::printf("fetch_raw_1mb_ratio: %.3f (limit 1.2)\n", bench::median(fetched) / bench::median(fetchedBare));
  std::printf("import_1mb_ms: %.2f\n", bench::median(imported));
  std::printf("import_1mb_curl_ms: %.2f\n", bench::median(importedBare));
  std::printf("import_1mb_ratio: %.3f (limit 1.2)\n", bench::median(imported) / bench::median(importedBare));
  return 0;
}
