// Finds links, phone numbers and dates in plain text: what the message view turns into anchors.
// Links by our own pattern (scheme URLs, "www." hosts, mail addresses), phone numbers through
// libphonenumber for a region, dates by a small matcher of the common written forms in English
// and the given locale. Pure and thread-safe: the view runs it on a worker thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QThreadPool;

namespace skylark {

struct DetectedMatch {
  // The kind codes of the data-detector setting.
  enum Kind : unsigned { Date = 8, Link = 32, Phone = 2048 };
  int start = 0;   // UTF-16 offsets into the text
  int length = 0;
  Kind kind = Link;
  QUrl url;        // links: the absolute address
  QString phone;   // phone numbers: the number as written
  QDateTime date;  // dates: local time
  bool operator==(const DetectedMatch&) const = default;
};

class TextDetector {
 public:
  // The kinds a value of the data-detector setting asks for: 0 all, 1 links and dates, 2 links,
  // anything else nothing.
  static unsigned kindsForSetting(int setting);

  // `region`: an ISO 3166 code for numbers written without a country code; empty takes the
  // locale's. `pool`: where large batches are cut into runs (see makePool); none, each batch runs
  // on its caller's thread alone.
  explicit TextDetector(unsigned kinds, const QLocale& locale = QLocale(), QString region = {},
                        std::shared_ptr<QThreadPool> pool = {});

  // The detectors' own pool, half the machine's threads: never the pool a caller may run on,
  // which could be full of callers waiting. The composition root makes the program's one.
  static std::shared_ptr<QThreadPool> makePool();

  unsigned kinds() const { return kinds_; }
  const QString& region() const { return region_; }

  // The matches in one text, in text order, never overlapping.
  QList<DetectedMatch> detect(const QString& text) const;

  struct Batch {
    QList<QList<DetectedMatch>> matches;  // one list per text given, in order
    bool complete = true;                 // false: the time ran out; the rest found nothing
  };
  // Every text in turn until `budgetMs` has passed (≤ 0: no limit).
  Batch detect(const QStringList& texts, qint64 budgetMs) const;

 private:
  void links(const QString& text, QList<DetectedMatch>& out) const;
  void phones(const QString& text, QList<DetectedMatch>& out) const;
  void dates(const QString& text, QList<DetectedMatch>& out) const;

  unsigned kinds_;
  QLocale locale_;
  QString region_;
  QStringList monthNames_;  // lower case; index % 12 is the month - 1
  bool monthFirst_ = false; // numeric dates: m/d/y in this locale
  std::shared_ptr<QThreadPool> pool_;
};

}  // namespace skylark
