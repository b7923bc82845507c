// Linear scans over HTML text.
#include "model/HtmlScan.h"

namespace skylark::html_scan {

namespace {

// Removes or replaces pieces of HTML by searching the text, without building a document tree. Each
// scan moves forward, copying the untouched stretch before a match to the output and then jumping
// past the match, with `copied` marking how far the input has been dealt with. Text without a
// match is returned as it came. ReplaceSpans is built on RewriteSpans, which leaves each decision
// to a callback.
bool startsWithCi(QStringView text, qsizetype at, QLatin1StringView word) {
  return at >= 0 && text.size() - at >= word.size() && text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Only the tags go; the text between them stays. Names match as prefixes, so "b" also takes
// "<br>", and a closing tag needs its own entry such as "/b".
QString RemoveTags(const QString& text, std::initializer_list<QLatin1StringView> names) {
  QString out;
  qsizetype copied = 0, at = 0;
  qsizetype noCloseFrom = text.size() + 1;  // no ">" lies at or after this place
  bool changed = false;
  while ((at = text.indexOf(QLatin1Char('<'), at)) >= 0) {
    bool named = false;
    for (QLatin1StringView n : names) {
      if (startsWithCi(text, at + 1, n)) {
        named = true;
        break;
      }
    }
    if (!named) {
      ++at;
      continue;
    }
    const qsizetype close = at + 1 >= noCloseFrom ? -1 : text.indexOf(QLatin1Char('>'), at + 1);
    // Without a ">" no later tag can be complete either, so the scan stops and the rest is kept as
    // it is.
    if (close < 0) {
      noCloseFrom = at;
      break;
    }
    if (!changed) {
      out.reserve(text.size());
      changed = true;
    }
    // For "a<b>c" and the name "b", this copies "a", moves past the ">" to place 4, and the tail
    // adds "c".
    out += QStringView(text).mid(copied, at - copied);
    copied = at = close + 1;
  }
  if (!changed) return text;
  out += QStringView(text).mid(copied);
  return out;
}

// Cuts from the opening tag through the first closing tag after it, content included: for "style",
// "x<style>p</style>y" becomes "xy". An opening tag without a closing one stays in the text.
QString RemoveElements(const QString& text, QLatin1StringView name) {
  const QString open = QLatin1Char('<') + name;
  const QString close = QStringLiteral("</") + name + QLatin1Char('>');
  qsizetype at = text.indexOf(open, 0, Qt::CaseInsensitive);
  if (at < 0) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  while (at >= 0) {
    const qsizetype gt = text.indexOf(QLatin1Char('>'), at + open.size());
    const qsizetype end = gt < 0 ? -1 : text.indexOf(close, gt + 1, Qt::CaseInsensitive);
    if (end < 0) break;  // no later start has a closing tag either
    out += QStringView(text).mid(copied, at - copied);
    copied = end + close.size();
    at = text.indexOf(open, copied, Qt::CaseInsensitive);
  }
  out += QStringView(text).mid(copied);
  return out;
}

// The callback gets the place just after the word. A negative end leaves the word in place;
// otherwise everything from the word up to end is replaced. The end must lie beyond the start of
// the word, or the search would find the same word again. Setting last stops the search after this
// answer.
QString RewriteSpans(const QString& text, QLatin1StringView word, const std::function<SpanEdit(qsizetype body)>& edit) {
  qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive);
  if (at < 0) return text;
  QString out;
  out.reserve(text.size() + 256);
  qsizetype copied = 0;
  while (at >= 0) {
    const qsizetype body = at + word.size();
    const SpanEdit e = edit(body);
    if (e.end < 0) {
      if (e.last) break;
      // `copied` does not move here, so the skipped word goes out with the next copied stretch.
      at = text.indexOf(word, body, Qt::CaseInsensitive);
      continue;
    }
    out += QStringView(text).mid(copied, at - copied);
    out += e.with;
    copied = e.end;
    at = e.last ? -1 : text.indexOf(word, copied, Qt::CaseInsensitive);
  }
  out += QStringView(text).mid(copied);
  return out;
}

// The word and the end character are replaced along with what lies between them. With nonEmpty, an
// end character directly after the word yields a default SpanEdit instead of a replacement.
QString ReplaceSpans(const QString& text, QLatin1StringView word, QChar end, bool nonEmpty, QLatin1StringView with) {
  return RewriteSpans(text, word, [&](qsizetype body) {
    if (nonEmpty && body < text.size() && text[body] == end) return SpanEdit{};
    const qsizetype close = text.indexOf(end, body + (nonEmpty ? 1 : 0));
    // No `end` after this one: none after any later one either.
    if (close < 0) return SpanEdit{-1, {}, true};
    return SpanEdit{close + 1, QString(with)};
  });
}

}  // namespace skylark::html_scan
