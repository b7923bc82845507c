/*
 * Walks the image tags of a quote from front to back and builds the new HTML from the untouched
 * stretches between them and a rewritten or replaced tag at each "cid:" picture. `take` first
 * indexes the downloaded parts by Content-ID, then looks up each tag's id there, with both sides
 * reduced by `bare` and lower-cased so that they compare alike. The input string is never edited,
 * so match offsets stay valid throughout the walk.
 */
#include "composer/QuoteImages.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include "composer/ComposerController.h"
#include "model/AttachmentModel.h"

namespace skylark {

namespace {

// An <img> tag whole, its quoted values allowed to hold ">".
const QRegularExpression& imageTag() {
  static const QRegularExpression pattern(QStringLiteral("<img\\b(?:[^>\"']|\"[^\"]*\"|'[^']*')*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The tag's src value when it is a "cid:" address, with the value's place in the tag.
const QRegularExpression& cidSource() {
  static const QRegularExpression pattern(QStringLiteral("(\\ssrc\\s*=\\s*)(\"\\s*cid:[^\"]*\"|'\\s*cid:[^']*'|cid:[^\\s>]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& altValue() {
  static const QRegularExpression pattern(QStringLiteral("\\salt\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString unescaped(QString value) {
  value.replace(QLatin1String("&quot;"), QLatin1String("\""));
  value.replace(QLatin1String("&#39;"), QLatin1String("'"));
  value.replace(QLatin1String("&lt;"), QLatin1String("<"));
  value.replace(QLatin1String("&gt;"), QLatin1String(">"));
  // The ampersand goes last, so a value is unescaped once only: "&amp;lt;" becomes "&lt;" and not
  // "<".
  value.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return value;
}

QString bare(QString id) {
  id = id.trimmed();
  if (id.startsWith(u'<') && id.endsWith(u'>')) id = id.mid(1, id.size() - 2);
  return id.trimmed();
}

}  // namespace

// Undoes the layers from the outside in: HTML entities, quotes, the scheme, then percent-encoding;
// "cid:a%40b" gives a@b. Brackets come off last because they may themselves be percent-encoded.
QString QuoteImages::contentIdOf(const QString& cidUrl) {
  QString value = unescaped(cidUrl).trimmed();
  if (value.startsWith(u'"') || value.startsWith(u'\'')) value = value.mid(1, value.size() - 2).trimmed();
  if (value.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) value = value.mid(4);
  return bare(QUrl::fromPercentEncoding(value.toUtf8()));
}

QuoteImagesTaken QuoteImages::take(const QString& quoteHtml, const QList<std::shared_ptr<AttachmentModel>>& parts,
                                   const QString& folder) {
  QuoteImagesTaken out;
  if (!quoteHtml.contains(QLatin1String("cid:"), Qt::CaseInsensitive)) {
    out.html = quoteHtml;
    return out;
  }
  QHash<QString, std::shared_ptr<AttachmentModel>> byId;
  // When two downloaded parts share an id, the later one in the list replaces the earlier.
  for (const auto& part : parts)
    if (part && part->isDownloaded())
      if (const QString id = bare(part->contentId().value_or(QString())); !id.isEmpty()) byId.insert(id.toLower(), part);
  QHash<QString, QString> copied;  // Content-ID → stored name: a picture named twice is copied once
  out.html.reserve(quoteHtml.size());
  qsizetype from = 0;
  for (auto it = imageTag().globalMatch(quoteHtml); it.hasNext();) {
    const QRegularExpressionMatch tag = it.next();
    const QString text = tag.captured(0);
    const QRegularExpressionMatch source = cidSource().match(text);
    // `from` stays where it was, so a tag without a "cid:" source is carried over unchanged with
    // the next stretch of text.
    if (!source.hasMatch()) continue;
    out.html += QStringView(quoteHtml).mid(from, tag.capturedStart(0) - from);
    from = tag.capturedEnd(0);
    const QString id = contentIdOf(source.captured(2));
    QString stored = copied.value(id.toLower());
    if (stored.isEmpty()) {
      // A failed folder or copy leaves `stored` empty and nothing in `copied`, so a later tag with
      // the same id tries again.
      if (const auto part = byId.value(id.toLower()); part && !folder.isEmpty() && QDir().mkpath(folder)) {
        Error error;
        const QString path = ComposerController::copyInto(folder, *part->path(), &error);
        if (!path.isEmpty()) {
          stored = QFileInfo(path).fileName();
          copied.insert(id.toLower(), stored);
          QString name = part->fileName();
          if (name.isEmpty()) name = QFileInfo(*part->path()).fileName();
          out.images << QuoteImage{path, *part->path(), name, part->contentype(), id};
        }
      }
    }
    if (stored.isEmpty()) {
      // No part to draw or send: the picture's words stand in its place.
      const QRegularExpressionMatch alt = altValue().match(text);
      // The three groups stand for double, single and no quotes; those that took no part are
      // empty, so joining them gives the value.
      const QString words = alt.hasMatch() ? unescaped(alt.captured(2) + alt.captured(3) + alt.captured(4)) : QString();
      out.html += words.toHtmlEscaped();
      ++out.removed;
      continue;
    }
    const QString address = QLatin1String(kAnyHost) + QString::fromUtf8(QUrl::toPercentEncoding(stored));
    // Group 2 includes any quotes the value had, so fresh double quotes go around the new address;
    // the rest of the tag is kept.
    out.html += text.left(source.capturedStart(2)) + QLatin1Char('"') + address + QLatin1Char('"') + text.mid(source.capturedEnd(2));
  }
  out.html += QStringView(quoteHtml).mid(from);
  return out;
}

}  // namespace skylark
