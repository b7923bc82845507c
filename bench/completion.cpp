// Completion at 100,000 known addresses: the store's rule as first written (every field
// lower-cased and compared on each keystroke, no limit) over the worst query of the set is the
// anchor; against it the search index's worst query, its one- and two-letter texts, its texts of
// three letters and more against SQLite FTS5 (trigrams) over the same rows, and the build of the
// index on its worker. Best of five rounds, thread CPU time. Then the frame: a key typed into the
// composer's To field until the list under it has painted its rows (wall time, offscreen).
// With the test servers' directory described in the environment (tests/servers/start), the
// directory's search of "Zo" and its connection against bare libldap calls doing the same, over
// the same link (wall time, best of ten, interleaved).
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>

#include <ldap.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchStats.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/SuggestionWindow.h"
#include "contacts/store/AddressSnapshot.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/directory/LdapConnection.h"
#include "platform/ui/KTokenField.h"
#include "support/QuietHeaderHost.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 5;
constexpr int kAddresses = 100000;

const QStringList kFirst = {"John", "Joanna", "Josef", "Anne", "Marie", "Pierre", "Jonas", "Sofia", "Liam", "Noah",
                            "Emma", "Olivia", "Ava", "Mia", "Lucas", "Mateo", "Elena", "Jorge", "Yuki", "Chen",
                            "Fatima", "Omar", "Ingrid", "Sven", "Joost", "Aoife", "Kwame", "Priya", "Ravi", "Zoe"};
const QStringList kLast = {"Smith", "Johnson", "Jones", "Dupont", "Martin", "Garcia", "Müller", "Schmidt", "Rossi", "Silva",
                           "Kowalski", "Novak", "Tanaka", "Wang", "Kim", "Nguyen", "Olsen", "Jansen", "Brown", "Taylor",
                           "Moreau", "Lefebvre", "Costa", "Ferrari", "Horvat", "Popescu", "Ivanov", "Berg", "Dahl", "Joyce"};
const QStringList kDomains = {"example.org", "mail.example.com", "corp.example.net", "uni.example.edu", "post.example.de"};
// The query set: short texts, names, pieces of mails, and texts that match nothing (a whole scan).
const QStringList kQueries = {"j", "jo", "joh", "john", "smi", "müll", "example", "@corp", "7@", "ann", "zzq", "qqqqq", "person42"};

QList<AddressPtr> fixture() {
  QRandomGenerator rng(12345);
  QList<AddressPtr> out;
  out.reserve(kAddresses);
  for (int i = 0; i < kAddresses; ++i) {
    const QString first = kFirst[int(rng.bounded(kFirst.size()))], last = kLast[int(rng.bounded(kLast.size()))];
    const QString mail = QStringLiteral("%1.%2%3@%4").arg(first.toLower(), last.toLower()).arg(i).arg(kDomains[i % kDomains.size()]);
    AddressPtr a = AddressModel::initWithMailName(mail, first + u' ' + last);
    a->setRank(rng.bounded(200));
    out << a;
  }
  return out;
}

// The rule as first written: every record's fields lower-cased and compared, every hit kept.
qsizetype literalScan(const QList<AddressPtr>& records, const QString& text) {
  const QString t = text.trimmed().toLower();
  qsizetype hits = 0;
  for (const AddressPtr& a : records) {
    if (a->mail().value_or(QString()).toLower().contains(t) || a->firstName().value_or(QString()).toLower().startsWith(t) ||
        a->lastName().value_or(QString()).toLower().startsWith(t) || a->fullName().toLower().startsWith(t) ||
        a->company().toLower().startsWith(t) || a->nickname().toLower().startsWith(t))
      ++hits;
  }
  return hits;
}

struct Fts {
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  explicit Fts(const AddressSnapshot& s) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create virtual table f using fts5(mail, first, last, full, company, nickname, tokenize='trigram')", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into f (rowid, mail, first, last, full, company, nickname) values (?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (qsizetype i = 0; i < s.size(); ++i) {
      sqlite3_bind_int64(insert, 1, i + 1);  // the rank order is the row order
      for (int f = 0; f < 6; ++f) {
        const QByteArray v = s.field(i, AddressSnapshot::Field(f)).toUtf8();
        sqlite3_bind_text(insert, f + 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "select rowid from f where f match ? order by rowid limit 100", -1, &query, nullptr);
  }
  ~Fts() {
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
  int run(const QString& text) {
    const QByteArray q = QByteArray("\"") + text.toUtf8() + "\"";
    sqlite3_bind_text(query, 1, q.constData(), int(q.size()), SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(query) == SQLITE_ROW) ++n;
    sqlite3_reset(query);
    return n;
  }
};

// The composer's fields as far as completion goes.
struct Host final : testing::QuietHeaderHost {
  CompletionController* controller = nullptr;
  CompletionController* completer() override { return controller; }
};

using Wall = std::chrono::steady_clock;

// A key typed into To until the list has painted, over the words typed: the worst wall time and
// the worst CPU time of the main thread (the machine's other programs are in the first only).
struct Frame {
  double wallMs = 0, cpuMs = 0;
};
Frame firstSuggestionsFrame(const std::shared_ptr<const AddressIndex>& index) {
  CompletionController::Ports ports;
  ports.local = [index](const QString& text) { return index->complete(text); };
  CompletionController controller(std::move(ports));
  Host host;
  host.controller = &controller;
  DocFieldsView header;
  header.setHost(&host);
  header.setEditable(true);
  header.resize(700, 300);
  header.show();
  QApplication::processEvents();
  QLineEdit* edit = header.to()->lineEdit();
  Frame worst;
  for (int round = 0; round < kRounds; ++round)
    for (const QString& word : {QStringLiteral("john"), QStringLiteral("smi"), QStringLiteral("zzq"), QStringLiteral("example")}) {
      edit->clear();
      for (const QChar c : word) {
        const auto start = Wall::now();
        const double cpu = threadCpuSeconds();
        QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
        if (SuggestionWindow* w = header.suggestionWindow(); w && w->isVisible()) w->repaint();
        worst.cpuMs = std::max(worst.cpuMs, (threadCpuSeconds() - cpu) * 1000);
        worst.wallMs = std::max(worst.wallMs, std::chrono::duration<double, std::milli>(Wall::now() - start).count());
      }
    }
  // With SKYLARK_BENCH_SHOT set: "jo" typed and the last row selected, the header and the list
  // under To in one picture.
  if (const QString shot = qEnvironmentVariable("SKYLARK_BENCH_SHOT"); !shot.isEmpty()) {
    edit->clear();
    for (const QChar c : QStringLiteral("jo")) {
      QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
    // Down to the last row, the group's: the list scrolls with the selection.
    for (int i = 0; i < CompletionController::kMaxRows; ++i) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(edit, &down);
    }
    if (SuggestionWindow* w = header.suggestionWindow(); w && w->isVisible()) {
      const QPoint at = w->pos() - header.mapToGlobal(QPoint(0, 0));
      QImage image(std::max(header.width(), at.x() + w->width()), std::max(header.height(), at.y() + w->height()), QImage::Format_ARGB32);
      image.fill(Qt::white);
      header.render(&image);
      w->render(&image, at);
      image.save(shot);
    }
  }
  return worst;
}

// libldap alone: StartTLS, the simple bind, then the same filter with ldap_search_ext_s.
struct BareLdap {
  LDAP* ld = nullptr;
  bool open(const QString& uri, const QString& ca, const QString& dn, const QString& password) {
    if (ldap_initialize(&ld, uri.toUtf8().constData()) != LDAP_SUCCESS) return false;
    const int version = LDAP_VERSION3, demand = LDAP_OPT_X_TLS_DEMAND, zero = 0;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.toUtf8().constData());
    ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &zero);
    if (ldap_start_tls_s(ld, nullptr, nullptr) != LDAP_SUCCESS) return false;
    QByteArray secret = password.toUtf8();
    berval cred{static_cast<ber_len_t>(secret.size()), secret.data()};
    return ldap_sasl_bind_s(ld, dn.toUtf8().constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr) == LDAP_SUCCESS;
  }
  int search(const QString& base, const QByteArray& filter) {
    char a[] = "givenName", b[] = "sn", c[] = "mail";
    char* attributes[] = {a, b, c, nullptr};
    timeval limit{5, 0};
    LDAPMessage* answer = nullptr;
    ldap_search_ext_s(ld, base.toUtf8().constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes, 0, nullptr, nullptr, &limit, 100, &answer);
    const int n = answer ? ldap_count_entries(ld, answer) : -1;
    if (answer) ldap_msgfree(answer);
    return n;
  }
  ~BareLdap() {
    if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
};

void directoryFigures() {
  const QString port = qEnvironmentVariable("SKYLARK_TEST_LDAP_PORT");
  const QString ca = qEnvironmentVariable("SKYLARK_TEST_CA");
  if (port.isEmpty() || !QFile::exists(ca)) {
    std::printf("directory_figures: skipped (no test directory described: start tests/servers/start and source build/test-servers.env)\n");
    return;
  }
  using Wall = std::chrono::steady_clock;
  const auto ms = [](Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const QString uri = QStringLiteral("ldap://127.0.0.1:%1").arg(port);
  const QString base = qEnvironmentVariable("SKYLARK_TEST_LDAP_BASE");
  LdapSettings settings;
  settings.server = uri + QLatin1Char('/') + base;
  settings.user = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_DN");
  settings.password = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_PASSWORD");
  settings.caFile = ca;
  std::vector<double> ours, bare, oursConnect, bareConnect;
  int found = 0, bareFound = 0;
  LdapConnection connection(settings, {});
  BareLdap plain;
  for (int round = 0; round < 10; ++round) {
    LdapConnection fresh(settings, {});
    auto start = Wall::now();
    if (!fresh.open().ok()) {
      std::printf("directory_figures: skipped (the test directory refused the link)\n");
      return;
    }
    oursConnect.push_back(ms(Wall::now() - start));
    {
      BareLdap b;
      start = Wall::now();
      if (!b.open(uri, ca, settings.user, settings.password)) return;
      bareConnect.push_back(ms(Wall::now() - start));
    }
    if (round == 0 && (!connection.open().ok() || !plain.open(uri, ca, settings.user, settings.password))) return;
    start = Wall::now();
    found = int(connection.search(QStringLiteral("Zo"), {}).people.size());
    ours.push_back(ms(Wall::now() - start));
    start = Wall::now();
    bareFound = plain.search(base, LdapConnection::filterFor(QStringLiteral("Zo")));
    bare.push_back(ms(Wall::now() - start));
  }
  std::printf("directory_people_found: %d (bare: %d)\n", found, bareFound);
  std::printf("directory_search_ms: %.3f\n", bench::best(ours));
  std::printf("directory_bare_search_ms: %.3f\n", bench::best(bare));
  std::printf("directory_search_ratio: %.3f\n", bench::best(ours) / bench::best(bare));
  std::printf("directory_connect_ms: %.3f\n", bench::best(oursConnect));
  std::printf("directory_bare_connect_ms: %.3f\n", bench::best(bareConnect));
  std::printf("directory_connect_ratio: %.3f\n", bench::best(oursConnect) / bench::best(bareConnect));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QList<AddressPtr> people = fixture();
  // Two groups made in the program, as a group text makes them.
  QList<GroupPtr> groups;
  for (const QString& name : {QStringLiteral("Joggers"), QStringLiteral("Board")}) {
    GroupPtr g = GroupModel::init();
    g->setIdx(name.toLower());
    g->setName(name);
    g->setAddresses(std::make_shared<QList<AddressPtr>>(people.mid(0, 3)));
    groups << g;
  }
  const AddressSnapshotPtr snapshot = AddressSnapshot::build(1, people, groups);
  const QList<AddressPtr>& records = snapshot->records();

  double literalWorst = 0;
  QString literalWorstQuery;
  for (const QString& q : kQueries) {
    const double t = bestThreadSeconds(kRounds, [&] { (void)literalScan(records, q); }) * 1000;
    if (t > literalWorst) literalWorst = t, literalWorstQuery = q;
  }

  std::shared_ptr<const AddressIndex> index;
  const double buildMs = bestThreadSeconds(kRounds, [&] { index = AddressIndex::build(snapshot); }) * 1000;

  double indexWorst = 0, shortWorst = 0, longSum = 0, ftsSum = 0;
  QString indexWorstQuery;
  Fts fts(*snapshot);
  for (const QString& q : kQueries) {
    const double t = bestThreadSeconds(kRounds, [&] { (void)index->complete(q); }) * 1000;
    if (t > indexWorst) indexWorst = t, indexWorstQuery = q;
    if (q.size() <= 2) shortWorst = std::max(shortWorst, t);
    else {
      longSum += t;
      ftsSum += bestThreadSeconds(kRounds, [&] { (void)fts.run(q); }) * 1000;
    }
  }
  // What a keystroke costs while a new index is being built: the store's rule over the snapshot.
  double snapshotWorst = 0;
  for (const QString& q : kQueries)
    snapshotWorst = std::max(snapshotWorst, bestThreadSeconds(kRounds, [&] { (void)AddressText::complete(*snapshot, q); }) * 1000);
  // The index keeps the store's rule: the same first 100 as a plain walk of the snapshot.
  int differing = 0;
  // The snapshot makes its records afresh for every answer: they are compared by what they hold.
  const auto held = [](const AddressCompletion& c) {
    QStringList out;
    for (const AddressPtr& a : c.addresses) out << (a ? a->mail().value_or(QString()) + QLatin1Char('|') + a->fullName() : QString());
    for (const GroupPtr& g : c.groups) out << (g ? g->idx().value_or(QString()) : QString());
    return out;
  };
  for (const QString& q : kQueries)
    if (held(index->complete(q)) != held(AddressText::complete(*snapshot, q))) ++differing;

  std::printf("addresses: %d\n", kAddresses);
  std::printf("literal_scan_worst_ms: %.3f\n", literalWorst);
  std::printf("literal_scan_worst_query: %s\n", qPrintable(literalWorstQuery));
  std::printf("index_worst_ms: %.3f\n", indexWorst);
  std::printf("index_worst_query: %s\n", qPrintable(indexWorstQuery));
  std::printf("index_worst_ratio: %.4f\n", indexWorst / literalWorst);
  std::printf("index_short_prefix_us: %.1f\n", shortWorst * 1000);
  std::printf("index_3plus_ms: %.3f\n", longSum);
  std::printf("fts5_3plus_ms: %.3f\n", ftsSum);
  std::printf("index_3plus_ratio: %.3f\n", ftsSum > 0 ? longSum / ftsSum : 0.0);
  std::printf("index_build_ms: %.1f\n", buildMs);
  std::printf("snapshot_rule_worst_ms: %.3f\n", snapshotWorst);
  std::printf("index_differs_from_rule: %d\n", differing);
  const Frame frame = firstSuggestionsFrame(index);
  std::printf("first_suggestions_frame_ms: %.3f\n", frame.wallMs);
  std::printf("first_suggestions_frame_cpu_ms: %.3f\n", frame.cpuMs);
  directoryFigures();
  return 0;
}
