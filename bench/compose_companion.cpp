// The compose form's recipient suggestions over 100,000 addresses: one keystroke's match (at most
// fifty rows, highest ranks first) against anchor_scan_us, a plain scan of the same lower-cased
// mails for the same text, in the same run.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "shared/extension_data/ExtensionSuggestions.h"

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ExtensionReaders::AddressBook book;
  book.addresses.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    ExtensionAddress a;
    a.mail = QStringLiteral("Person.%1@Example%2.org").arg(i).arg(i % 97);
    a.firstName = QStringLiteral("First%1").arg(i % 5000);
    a.lastName = QStringLiteral("Last%1").arg(i % 7000);
    a.rank = i % 1000;
    book.addresses.append(a);
  }
  QStringList lowered;
  lowered.reserve(book.addresses.size());
  for (const ExtensionAddress& a : book.addresses) lowered.append(a.mail.toLower());
  const ExtensionSuggestions suggestions(book);
  // A text few addresses hold, so the match walks the whole book as the scan does.
  const QStringList queries{QStringLiteral("person.9999"), QStringLiteral("example96.org"), QStringLiteral("zz")};
  std::vector<double> scan, match;
  qsizetype sink = 0;
  for (int r = 0; r < 21; ++r) {
    for (const QString& q : queries) {
      QElapsedTimer t;
      t.start();
      qsizetype found = 0;
      const QString lower = q.toLower();
      for (const QString& m : lowered)
        if (m.contains(lower)) ++found;
      scan.push_back(double(t.nsecsElapsed()) / 1e3);
      t.restart();
      sink += suggestions.match(q).size() + found;
      match.push_back(double(t.nsecsElapsed()) / 1e3);
    }
  }
  std::printf("anchor_scan_us: %.1f\n", median(scan));
  std::printf("suggest_100k_us: %.1f\n", median(match));
  std::printf("suggest_ratio: %.2f\n", median(match) / median(scan));
  std::printf("(rows seen: %lld)\n", static_cast<long long>(sink));
  return 0;
}
