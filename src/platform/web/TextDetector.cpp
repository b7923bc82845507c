/*
 * Finds links, phone numbers and dates in plain text and reports them as ranges in UTF-16 units
 * that do not overlap. The constructor fixes what depends on the locale: the phone region, the
 * month names and the order of day and month. For one text, detect() lets links(), phones() and
 * dates() add their candidates to one list, then sorts it and settles overlaps. The batch form
 * does this for many texts, on several threads when there is enough to do, and stops at a time
 * limit. The detecting methods are const and share only what the constructor set, which lets
 * threads use one detector together.
 */
#include "platform/web/TextDetector.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QRegularExpression>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <atomic>

namespace skylark {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

const QRegularExpression& linkPattern() {
  // A scheme URL, a "www." host or a mail address; what follows the host is taken up to white
  // space or a character that cannot stand in a written URL, and trimmed of end punctuation below.
  static const QRegularExpression re(
      QStringLiteral(R"((?<![\w@.])(?:(?:https?|ftp)://[^\s<>"'`]+|www\.[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:[/?#][^\s<>"'`]*)?)"
                     R"(|(?<![\w.+-])[a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z]{2,}(?![\w-])))"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// Sentence punctuation after a URL is not part of it; a closing bracket is when the URL opened it.
int trimmedUrlLength(QStringView url) {
  // For "a.org/x_(y))." the full stop goes first, then the outer bracket, as two are closed and
  // one was opened. The inner one is balanced and stays: "a.org/x_(y)". The result can be 0.
  int n = int(url.size());
  while (n > 0) {
    const QChar c = url[n - 1];
    if (QStringView(u".,;:!?'\"*").contains(c)) { --n; continue; }
    if (c == u')' || c == u']') {
      const QChar open = c == u')' ? u'(' : u'[';
      if (url.left(n).count(open) < url.left(n).count(c)) { --n; continue; }
    }
    break;
  }
  return n;
}

const PhoneNumberUtil& phoneUtil() { return *PhoneNumberUtil::GetInstance(); }

// A cheap test that spares most texts the costly search. Separators usual in numbers do not break
// a run, other characters do: "030 12-34" reaches 6 digits, "12a345" does not.
bool hasDigitRun(const QString& text, int needed) {
  int digits = 0;
  for (QChar c : text) {
    if (c.isDigit()) { if (++digits >= needed) return true; }
    else if (c != u' ' && c != u'-' && c != u'.' && c != u'(' && c != u')' && c != u'/' && c != u'+') digits = 0;
  }
  return false;
}

}  // namespace

unsigned TextDetector::kindsForSetting(int setting) {
  switch (setting) {
    case 0: return DetectedMatch::Link | DetectedMatch::Date | DetectedMatch::Phone;
    case 1: return DetectedMatch::Link | DetectedMatch::Date;
    case 2: return DetectedMatch::Link;
    default: return 0;
  }
}

TextDetector::TextDetector(unsigned kinds, const QLocale& locale, QString region, std::shared_ptr<QThreadPool> pool)
    : kinds_(kinds), locale_(locale), region_(std::move(region)), pool_(std::move(pool)) {
  if (region_.isEmpty()) {
    const QString name = locale_.name();  // "de_DE"
    // A region given by the caller is used as it is. Otherwise "de_DE" gives "DE", and a name too
    // short to hold a region, such as "C", gives "US".
    region_ = name.size() >= 5 ? name.mid(3, 2).toUpper() : QStringLiteral("US");
    if (region_ == QStringLiteral("C") || region_.size() != 2) region_ = QStringLiteral("US");
  }
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // The order matters to dates(): four blocks of twelve, English long and short, then the locale's
  // long and short, each starting with January. The position modulo 12 is thus the month,
  // whichever block a name was found in.
  for (const QLocale& l : {english, locale_}) {
    for (int m = 1; m <= 12; ++m) monthNames_ << l.monthName(m, QLocale::LongFormat).toLower();
    for (int m = 1; m <= 12; ++m) monthNames_ << l.monthName(m, QLocale::ShortFormat).toLower().remove(u'.');
  }
  const QString format = locale_.dateFormat(QLocale::ShortFormat);
  // "M/d/yy" sets it and "dd.MM.yy" does not; it decides how dates() reads "03/04/2024".
  monthFirst_ = format.indexOf(u'M') >= 0 && format.indexOf(u'M') < format.indexOf(u'd');
}

void TextDetector::links(const QString& text, QList<DetectedMatch>& out) const {
  if (!text.contains(u'.')) return;
  auto it = linkPattern().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    const QStringView found = m.capturedView();
    // Text with "@" and no "://" keeps its full length, since the mail pattern already ends in
    // letters. The rest may have taken in the punctuation of the sentence.
    const int length = found.contains(u'@') && !found.contains(u"://") ? int(found.size()) : trimmedUrlLength(found);
    if (length <= 0) continue;
    const QString written = found.left(length).toString();
    QUrl url;
    if (written.contains(u"://")) url = QUrl(written, QUrl::TolerantMode);
    else if (written.startsWith(u"www.", Qt::CaseInsensitive)) url = QUrl(QStringLiteral("http://") + written, QUrl::TolerantMode);
    else url = QUrl(QStringLiteral("mailto:") + written, QUrl::TolerantMode);
    // A mailto URL has no host, so only the other schemes are required to have one.
    if (!url.isValid() || (url.scheme() != QLatin1String("mailto") && url.host().isEmpty())) continue;
    DetectedMatch d;
    d.start = int(m.capturedStart());
    d.length = length;
    d.kind = DetectedMatch::Link;
    d.url = url;
    out << d;
  }
}

void TextDetector::phones(const QString& text, QList<DetectedMatch>& out) const {
  if (!hasDigitRun(text, 6)) return;
  const QByteArray utf8 = text.toUtf8();
  // The matcher counts bytes of UTF-8; our offsets count UTF-16 units.
  QList<int> unitOfByte;
  // One entry per byte gives the UTF-16 position of the character that byte belongs to. "é5" is
  // three bytes and yields 0, 0, 1, plus 2 for the end.
  unitOfByte.reserve(utf8.size() + 1);
  int unit = 0;
  for (int i = 0; i < utf8.size();) {
    const uchar b = uchar(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    for (int k = 0; k < len && i + k < utf8.size(); ++k) unitOfByte << unit;
    // Characters of four UTF-8 bytes, such as most emoji, are surrogate pairs and take two units.
    unit += len == 4 ? 2 : 1;
    i += len;
  }
  // The position after the last byte, needed for a number that ends the text.
  unitOfByte << unit;
  // VALID keeps only numbers that are valid for their region; region_ is used for those written
  // without a country code. The search gives up after 1000 candidates that fail.
  PhoneNumberMatcher matcher(phoneUtil(), std::string(utf8.constData(), size_t(utf8.size())), region_.toStdString(),
                             PhoneNumberMatcher::VALID, 1000);
  PhoneNumberMatch match;
  while (matcher.HasNext() && matcher.Next(&match)) {
    // A byte position outside the table gives -1, and the match is dropped below.
    const int begin = unitOfByte.value(match.start(), -1);
    const int end = unitOfByte.value(match.start() + int(match.length()), -1);
    if (begin < 0 || end <= begin) continue;
    DetectedMatch d;
    d.start = begin;
    d.length = end - begin;
    d.kind = DetectedMatch::Phone;
    d.phone = text.mid(begin, end - begin);
    out << d;
  }
}

void TextDetector::dates(const QString& text, QList<DetectedMatch>& out) const {
  if (!hasDigitRun(text, 1)) return;
  static const QRegularExpression iso(
      QStringLiteral(R"((?<![\w-])(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d{1,9})?)?(Z|[+-]\d{2}(?::?\d{2})?)?)?(?![\w-]))"));
  static const QRegularExpression numeric(QStringLiteral(R"((?<![\w/.])(\d{1,2})[/.](\d{1,2})[/.](\d{4})(?![\w/]|\.\d))"));
  static const QRegularExpression named(
      QStringLiteral(R"((?<![\w])(?:(\d{1,2})(?:st|nd|rd|th)?\.?\s+([^\W\d_]{3,12})\.?,?\s+(\d{4})|([^\W\d_]{3,12})\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4}))(?:\s+(?:at\s+)?(\d{1,2}):(\d{2})\s*(am|pm)?)?(?![\w]))"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  // Common end of the three patterns, which check only the shape: "2023-02-30" fits the first one
  // but is no calendar date, so nothing is added. Callers that go on working with the new entry
  // must therefore check that there is one.
  auto add = [&](qsizetype start, qsizetype length, int y, int mo, int d, int h, int mi) {
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59) return;
    DetectedMatch m;
    m.start = int(start);
    m.length = int(length);
    m.kind = DetectedMatch::Date;
    m.date = QDateTime(date, QTime(std::max(h, 0), std::max(mi, 0)));
    out << m;
  };
  for (auto it = iso.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const qsizetype before = out.size();
    add(m.capturedStart(), m.capturedLength(), m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
        m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).toInt());
    // Nothing was added, so out.last() would be some earlier match, or there would be none at all.
    if (out.size() == before) continue;
    // A time written with its seconds and zone is one moment: the match covers all of it, and a
    // zoned time ("14:00:00Z", "09:30+02:00") is shown in local time.
    const int seconds = m.captured(6).toInt();
    const QString zone = m.captured(7);
    // Impossible seconds discard the whole match, not just the time.
    if (seconds > 59) { out.removeLast(); continue; }
    QDateTime& when = out.last().date;
    when.setTime(QTime(when.time().hour(), when.time().minute(), seconds));
    if (zone.isEmpty()) continue;
    int offset = 0;
    if (zone != u'Z') {
      // "+02:30" gives 2 and 30, so 9000 seconds; "-0500" gives -18000. A bare "+02" has three
      // characters and counts as zero minutes.
      const int hours = zone.mid(1, 2).toInt();
      const int minutes = zone.size() > 3 ? zone.right(2).toInt() : 0;
      if (hours > 14 || minutes > 59) { out.removeLast(); continue; }
      offset = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    // The written time is read in its own zone first and converted after that: "09:30+02:00" is
    // 07:30 UTC.
    when = QDateTime(when.date(), when.time(), offset == 0 ? QTimeZone::utc() : QTimeZone(offset)).toLocalTime();
  }
  for (auto it = numeric.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const int a = m.captured(1).toInt(), b = m.captured(2).toInt();
    // "03/04/2024" is 4 March when the locale puts the month first, else 3 April. The order is not
    // swapped to rescue a date: "31/12/2024" read month first has month 31 and is dropped by
    // add().
    add(m.capturedStart(), m.capturedLength(), m.captured(3).toInt(), monthFirst_ ? a : b, monthFirst_ ? b : a, 0, 0);
  }
  for (auto it = named.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Groups 1 to 3 hold "5 May 2024" and groups 4 to 6 hold "May 5, 2024"; only one of the sets
    // is filled. The time, if there is one, is in groups 7 to 9.
    const bool dayFirst = !m.captured(1).isEmpty();
    const QString name = (dayFirst ? m.captured(2) : m.captured(4)).toLower();
    const int index = int(monthNames_.indexOf(name));
    // The pattern takes any word of 3 to 12 letters, so "12 apples 2024" gets this far and is
    // sorted out here.
    if (index < 0) continue;
    int hour = m.captured(7).isEmpty() ? 0 : m.captured(7).toInt();
    const QString half = m.captured(9).toLower();
    // "7:30 pm" becomes 19:30 and "12:15 am" becomes 0:15, while "12:15 pm" stays as it is.
    if (half == QLatin1String("pm") && hour < 12) hour += 12;
    if (half == QLatin1String("am") && hour == 12) hour = 0;
    add(m.capturedStart(), m.capturedLength(), (dayFirst ? m.captured(3) : m.captured(6)).toInt(), index % 12 + 1,
        (dayFirst ? m.captured(1) : m.captured(5)).toInt(), hour, m.captured(8).toInt());
  }
}

std::shared_ptr<QThreadPool> TextDetector::makePool() {
  auto pool = std::make_shared<QThreadPool>();
  // Half the processor's threads, 4 of 8 for example, and at least one where the division gives 0.
  pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
  return pool;
}

QList<DetectedMatch> TextDetector::detect(const QString& text) const {
  QList<DetectedMatch> found;
  if (kinds_ == 0 || text.trimmed().isEmpty()) return found;
  if (kinds_ & DetectedMatch::Link) links(text, found);
  if (kinds_ & DetectedMatch::Phone) phones(text, found);
  if (kinds_ & DetectedMatch::Date) dates(text, found);
  if (found.size() < 2) return found;
  // Text order; at one start the longer match, and of equal ones link before phone before date.
  auto rank = [](DetectedMatch::Kind k) { return k == DetectedMatch::Link ? 0 : k == DetectedMatch::Phone ? 1 : 2; };
  std::sort(found.begin(), found.end(), [&](const DetectedMatch& a, const DetectedMatch& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.length != b.length) return a.length > b.length;
    return rank(a.kind) < rank(b.kind);
  });
  QList<DetectedMatch> kept;
  int end = 0;
  for (const DetectedMatch& m : found) {
    // The earlier start wins, even over a longer match that begins inside it. After a match
    // covering 0 to 10, one that starts at 5 is dropped and one that starts at 10 is kept.
    if (m.start < end) continue;
    kept << m;
    end = m.start + m.length;
  }
  return kept;
}

TextDetector::Batch TextDetector::detect(const QStringList& texts, qint64 budgetMs) const {
  // Large batches are cut into runs of texts on the detectors' own pool.
  Batch batch;
  // Sized before any thread starts: each writes only the entries of its own range, so no lock is
  // needed. Entry i belongs to texts[i], and stays empty when time ran out before it.
  batch.matches.resize(texts.size());
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> complete = true;
  auto runOver = [&](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
      // Looked at between texts, so a text already begun is finished even if that goes over the
      // limit. A budget of 0 or less means no limit.
      if (budgetMs > 0 && clock.elapsed() > budgetMs) {
        complete = false;
        return;
      }
      batch.matches[i] = detect(texts[i]);
    }
  };
  qsizetype total = 0;
  for (const QString& t : texts) total += t.size();
  // Without a pool, or below 65536 UTF-16 units in all, the calling thread does everything. There
  // are never more parts than texts.
  const int parts = !pool_ || total < 64 * 1024 ? 1 : std::min<int>(pool_->maxThreadCount(), int(texts.size()));
  if (parts <= 1) {
    runOver(0, texts.size());
  } else {
    // Rounded up so that the ranges cover all texts: 10 texts in 4 parts give a step of 3, with 0
    // to 3 for the caller and 3 to 6, 6 to 9 and 9 to 10 for the pool.
    const qsizetype step = (texts.size() + parts - 1) / parts;
    QSemaphore finished;
    int started = 0;
    for (qsizetype from = step; from < texts.size(); from += step, ++started)
      pool_->start([&, from] {
        runOver(from, std::min(from + step, texts.size()));
        finished.release();
      });
    runOver(0, std::min(step, texts.size()));
    // The tasks refer to locals of this call, among them batch, clock and the semaphore, so it may
    // not return before each one has released.
    finished.acquire(started);
  }
  batch.complete = complete;
  return batch;
}

}  // namespace skylark
