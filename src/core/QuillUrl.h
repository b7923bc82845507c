// The program's own operations on URLs and URL-like text: mailto parameters, file-URL equality, the
// http(s) links of a text, and cookie-value escaping.
#pragma once

#include "core/IcuRegex.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace skylark::quill {

// For a mailto link: "recipient" (the address part, undecoded) and every "name=value" of the query
// with the name lower-cased and both percent-decoded; a later key wins, "recipient" included. For any
// other URL the same from its ";" parameter string. A piece without "=" or whose escapes are no UTF-8
// is skipped. The URL's scheme is compared as QUrl reports it (lower case).
QMap<QString, QString> parameterDictionaryFromURL(const QUrl& url);
// Equal URLs, or two file URLs of the same path.
bool isEqualToURL(const QUrl& url, const QUrl& other);

// Every http and https link of the text (case-insensitive), without trailing punctuation.
QStringList arrayOfLinks(const QString& text);
// The same links as ranges of the text; the n-th range holds the n-th link of arrayOfLinks.
QList<RegexMatch> locationsOfLinks(const QString& text);

// Percent escapes decoded as UTF-8 (left as they are when they do not decode), then "+" as a space.
QString decodedCookieValue(const QString& value);
// Escapes what a URL cannot hold (spaces, controls, non-ASCII, "%", quotes, brackets); reserved
// characters stay.
QString encodedCookieValue(const QString& value);

}  // namespace skylark::quill
