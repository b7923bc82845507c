// The bar's search field at 200,000 messages, 100,000 known addresses and 500 folders:
// - a key typed into the field until its suggestion rows are on screen (wall time, p99), and the
//   main thread's share of a key against a bare one-line token field typing the same keys (word by
//   word in turn with the search field, so both meet the same load): its
//   CPU time (what the key costs the main thread; a loaded machine's preemptions left out) and,
//   beside it, its wall time;
// - the search of the field's content against the same operands as bare MATCH statements over
//   the same shards, and a one-letter term (a whole word) against a two-letter one (a prefix);
// - the searches handed to the list while a six-letter word is typed at a steady pace.
// Offscreen widgets; each figure beside its anchor from the same run.
#include "BenchStats.h"

#include "composer/AddressIndex.h"
#include "contacts/store/AddressSnapshot.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "platform/ui/KTokenField.h"
#include "store/DbMulti.h"
#include "store/DbSearchNg.h"
#include "store/FullTextSearch.h"
#include "ui/main/GlobalSearchField.h"
#include "ui/main/SearchSuggestionView.h"
#include "ui/main/SearchSuggestions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace skylark;
using namespace skylark::bench;

namespace {

using Wall = std::chrono::steady_clock;
double usSince(Wall::time_point t) { return std::chrono::duration<double, std::micro>(Wall::now() - t).count(); }

constexpr int kAddresses = 100000;
constexpr int kFolders = 500;
constexpr qint64 kBunch = 50000;
qint64 messageCount() {
  const int n = qEnvironmentVariableIntValue("SKYLARK_BENCH_MESSAGES");
  return n > 0 ? n : 200000;
}

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

// A word of the synthetic language: two or three syllables, the same for the same number.
QString word(quint32 n) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ber", "dan", "fel", "gor", "hin", "jul", "pra", "qua"};
  QString w;
  do {
    w += QLatin1String(syllables[n % 16]);
    n /= 16;
  } while (n > 0 && w.size() < 9);
  return w;
}

QList<AddressPtr> people() {
  QRandomGenerator rng(7);
  QList<AddressPtr> out;
  out.reserve(kAddresses);
  for (int i = 0; i < kAddresses; ++i) {
    const QString first = word(rng.bounded(400u)), last = word(400 + rng.bounded(4000u));
    AddressPtr a = AddressModel::initWithMailName(QStringLiteral("%1.%2%3@example.org").arg(first, last).arg(i), first + u' ' + last);
    a->setRank(rng.bounded(200));
    out << a;
  }
  return out;
}

SuggestionFolderSection folders() {
  SuggestionFolderSection s;
  s.accountName = QStringLiteral("bench@example.org");
  for (int i = 0; i < kFolders; ++i) {
    FolderPtr f = FolderModel::init();
    f->setName(QStringLiteral("%1 %2").arg(word(i * 7 + 3), word(i)));
    s.folders << f;
    s.names << f->cleanedName();
  }
  return s;
}

void key(QWidget* edit, int k, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QCoreApplication::sendEvent(edit, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QCoreApplication::sendEvent(edit, &release);
}

// The words typed: letters of names and folders, then erased to start again.
const QStringList kTyped = {QStringLiteral("kalo"), QStringLiteral("dan"), QStringLiteral("prami"), QStringLiteral("sati"),
                            QStringLiteral("q"), QStringLiteral("vober"), QStringLiteral("julne"), QStringLiteral("zz")};

struct Typing {
  std::vector<double> toRows, mainUs, mainCpuUs;
};

// Every letter of `w` into `edit`, then Backspaces to empty it; `suggestions` and `view` are null
// for the bare field.
void typeWord(QLineEdit* edit, SearchSuggestions* suggestions, SearchSuggestionView* view, const QString& w, Typing& t) {
  for (const QChar c : w) {
    const quint64 before = suggestions ? suggestions->applied() : 0;
    const auto start = Wall::now();
    const double cpuStart = threadCpuSeconds();
    key(edit, Qt::Key_A + (c.toLower().unicode() - 'a'), QString(c));
    t.mainCpuUs.push_back((threadCpuSeconds() - cpuStart) * 1e6);
    t.mainUs.push_back(usSince(start));
    if (!suggestions) continue;
    const auto until = Wall::now() + std::chrono::seconds(5);
    while (suggestions->applied() == before && Wall::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (view && view->isVisible()) view->repaint();  // on screen: the rows painted
    t.toRows.push_back(usSince(start) / 1000);
  }
  for (qsizetype i = 0; i < w.size(); ++i) key(edit, Qt::Key_Backspace, QString());
  QCoreApplication::processEvents();
}

// The words of kTyped `rounds` times (20: 580 letters, enough for a steady 99th percentile), each
// typed into the search field and then into the bare field, so both meet the machine's same moment.
void typeAll(QLineEdit* edit, SearchSuggestions* suggestions, SearchSuggestionView* view, QLineEdit* bareEdit, Typing& ours,
             Typing& bare, int rounds = 20) {
  for (int round = 0; round < rounds; ++round) {
    for (const QString& w : kTyped) {
      typeWord(edit, suggestions, view, w, ours);
      typeWord(bareEdit, nullptr, nullptr, w, bare);
    }
  }
}

struct FieldFigures {
  double toRowsP99 = 0, toRowsMedian = 0;
  double mainP99 = 0, mainMedian = 0, bareP99 = 0;           // wall
  double cpuP99 = 0, cpuMedian = 0, bareCpuP99 = 0;          // the main thread's CPU
};

FieldFigures benchField() {
  FieldFigures f;
  const AddressSnapshotPtr snapshot = AddressSnapshot::build(1, people(), {});
  const std::shared_ptr<const AddressIndex> index = AddressIndex::build(snapshot);
  const SuggestionFolderSection section = folders();
  SearchSuggestionSources sources;
  sources.people = [index]() -> std::function<QList<AddressPtr>(const QString&)> {
    return [index](const QString& text) { return index->complete(text, SearchSuggestions::kSectionLimit).addresses; };
  };
  sources.folders = [section] { return QList<SuggestionFolderSection>{section}; };

  QWidget window;
  window.resize(1200, 800);
  auto* field = new KTokenField(&window);
  field->setGeometry(900, 6, 270, 25);
  const auto suggestions = SearchSuggestions::create(sources);
  int searches = 0;
  auto* behaviour = new GlobalSearchField(field, suggestions, [&](const GlobalSearchField::Content&) { ++searches; }, [] {});
  auto* view = new SearchSuggestionView(field, suggestions);
  view->setChosen([behaviour](const std::shared_ptr<SearchModel>& m) { behaviour->addSearchModel(m); });
  suggestions->changed = [view] { view->refresh(); };
  QWidget bareWindow;
  bareWindow.resize(1200, 800);
  auto* bare = new KTokenField(&bareWindow);
  bare->setSingleLine(true);
  bare->setGeometry(900, 6, 270, 25);
  window.show();
  bareWindow.show();
  field->lineEdit()->setFocus();
  bare->lineEdit()->setFocus();
  QCoreApplication::processEvents();
  Typing warm, bareWarm, measured, bareTyping;
  typeAll(field->lineEdit(), suggestions.get(), view, bare->lineEdit(), warm, bareWarm, 3);  // fonts, first layouts
  typeAll(field->lineEdit(), suggestions.get(), view, bare->lineEdit(), measured, bareTyping);
  f.toRowsP99 = p99(measured.toRows);
  f.mainP99 = p99(measured.mainUs);
  f.mainMedian = median(measured.mainUs);
  f.toRowsMedian = median(measured.toRows);
  f.cpuP99 = p99(measured.mainCpuUs);
  f.cpuMedian = median(measured.mainCpuUs);
  f.bareP99 = p99(bareTyping.mainUs);
  f.bareCpuP99 = p99(bareTyping.mainCpuUs);
  return f;
}

// The searches handed to the list while "kalomi" is typed a key every 120 ms, then the pause.
int reloadsPerWord() {
  QWidget window;
  auto* field = new KTokenField(&window);
  int searches = 0;
  new GlobalSearchField(field, SearchSuggestions::create({}), [&](const GlobalSearchField::Content&) { ++searches; }, [] {});
  window.show();
  for (const QChar c : QStringLiteral("kalomi")) {
    key(field->lineEdit(), Qt::Key_A + (c.unicode() - 'a'), QString(c));
    const auto until = Wall::now() + std::chrono::milliseconds(120);
    while (Wall::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  const auto until = Wall::now() + GlobalSearchField::kPause + std::chrono::milliseconds(400);
  while (Wall::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return searches;
}

struct Shards {
  QTemporaryDir dir;
  DbMultiPtr set = DbMulti::initWithName<DbSearchNg>(QStringLiteral("Search"), dir.path(), kBunch, false);
  FullTextSearch search{set, nullptr};
  Shards() {
    QRandomGenerator rng(11);
    const qint64 n = messageCount();
    for (qint64 start = 1; start <= n; start += kBunch) {
      set->dbForRid(DbMulti::ridFromRowId(start, kBunch))->inTransaction(QStringLiteral("bench rows"), [&](DbConnection* c, bool*) {
        for (qint64 id = start; id < std::min(n + 1, start + kBunch); ++id) {
          SearchRow row;
          row.idx = id;
          QStringList subject, body;
          for (int w = 0; w < 5; ++w) subject << word(rng.bounded(6000u));
          for (int w = 0; w < 40; ++w) body << word(rng.bounded(20000u));
          row.subject = subject.join(u' ');
          row.body = body.join(u' ');
          row.fromxnamex = word(rng.bounded(400u)) + u' ' + word(400 + rng.bounded(4000u));
          row.fromx = QStringLiteral("p%1@example.org").arg(rng.bounded(kAddresses));
          row.tox = QStringLiteral("me@example.org");
          FullTextSearch::InsertSearchRow(*c, row);
        }
      });
    }
  }
};

double medianMs(int rounds, const std::function<qsizetype()>& run, qsizetype* hits) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    *hits = run();
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const FieldFigures f = benchField();
  std::printf("keystroke_to_suggestions_ms: %.2f (p99; limit 16.7; median %.2f)\n", f.toRowsP99, f.toRowsMedian);
  std::printf("bare_token_field_keystroke_cpu_us: %.1f (p99, anchor)\n", f.bareCpuP99);
  std::printf("keystroke_main_cpu_us: %.1f (p99; limit 3 x anchor = %.1f and 1000; median %.1f)\n", f.cpuP99, 3 * f.bareCpuP99,
              f.cpuMedian);
  std::printf("bare_token_field_keystroke_us: %.1f (p99 wall, anchor)\n", f.bareP99);
  std::printf("keystroke_main_us: %.1f (p99 wall; limit 3 x anchor = %.1f and 1000; median %.1f)\n", f.mainP99, 3 * f.bareP99,
              f.mainMedian);
  std::printf("list_reloads_per_word: %d (limit 2)\n", reloadsPerWord());

  Shards shards;
  // The field's content: a person's name word typed, and a subject word from a token.
  const QList<SearchTerm> terms = {SearchTerm::text(word(123)), SearchTerm::token(kSearchSubject, word(77))};
  qsizetype ours = 0, raw = 0;
  shards.search.SearchForSearchModels(terms);  // first page reads
  const double searchMs = medianMs(15, [&] { return shards.search.SearchForSearchModels(terms)->ids.size(); }, &ours);
  // The same operands as bare statements over the same shards, intersected by SQLite.
  const QString a = FullTextSearch::cleanParticle(word(123)), b = FullTextSearch::cleanParticle(word(77));
  const double rawMs = medianMs(15, [&] {
    return qsizetype(shards.set->SelectAllParallel(QStringLiteral("select docid from Search where Search match ? intersect "
                                                                  "select docid from Search where subject match ?"),
                                                   {a, b})
                         .size());
  }, &raw);
  std::printf("raw_match_ms: %.2f (anchor, %lld hits)\n", rawMs, qlonglong(raw));
  std::printf("search_query_ms: %.2f (limit 1.3 x anchor = %.2f; %lld hits)\n", searchMs, 1.3 * rawMs, qlonglong(ours));

  qsizetype one = 0, two = 0;
  const double twoMs = medianMs(15, [&] { return shards.search.SearchForSearchModels({SearchTerm::text(QStringLiteral("ka"))})->ids.size(); }, &two);
  const double oneMs = medianMs(15, [&] { return shards.search.SearchForSearchModels({SearchTerm::text(QStringLiteral("k"))})->ids.size(); }, &one);
  std::printf("two_char_term_ms: %.2f (anchor, %lld hits)\n", twoMs, qlonglong(two));
  std::printf("one_char_term_ms: %.2f (limit 2 x anchor = %.2f; %lld hits)\n", oneMs, 2 * twoMs, qlonglong(one));
  return 0;
}
