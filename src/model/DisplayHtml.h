// The display HTML of a message: its body stripped of the document shell and wrapped in the
// containers the web view styles, inline parts pointed at their part addresses, unreferenced
// inline images shown at the end, link targets removed and the quoted part of a reply folded
// behind the expand link. Stateless; safe on any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "model/ModelServices.h"

namespace skylark {

inline constexpr char kExpandLink[] = "quill://quill_expand";

class NSStringMail {
 public:
  // The HTML body with its unquoted cid: image sources quoted; without one, the plain body as
  // escaped text. `isHtml` (may be null) is set only when the HTML body is used.
  static QString ContentRaw(const std::optional<QString>& html, const QString& plain, bool* isHtml);
  // The cleaned body, wrapped in the three containers unless `pure`.
  static QString ContentBase(const std::optional<QString>& html, const QString& plain, bool pure = false,
                             bool* isHtml = nullptr);
  static QString Contentx(const std::optional<QString>& html, const QString& plain, const QList<AttachmentPtr>& attachments,
                          bool expand, const QList<AddressPtr>& replyTo, const QStringList& reference);
  static QString ContentQuotedHtml(const QString& html, const QString& plain, bool expand,
                                   const QList<AddressPtr>& replyTo, const QStringList& reference, bool isHtml);
  // Quoted lines, then unquoted ones, then quoted ones again (single ">" each time).
  static bool htmlIsQuotedInterrupted(const QString& text);
  static bool plainTextIsQuoted(const QString& text);

  // The image host of the doubled-scheme fix-up ("src=\"https://<host>https" -> "src=\"https");
  // empty turns the fix-up off.
  static QString doubledSchemeImageHost();
  static void setDoubledSchemeImageHost(const QString& host);

  // The fold of ContentQuotedHtml: the span from the first opening quote tag to the last closing
  // one, as the pattern "<blockquote?[^>].+>.*?</blockquote>" (case-insensitive, dot matches
  // line breaks) finds it, by index search. {-1, 0} when there is none.
  static std::pair<qsizetype, qsizetype> FoldSpan(QStringView html);
};

}  // namespace skylark
