// The program's own operations on strings: trimming, splitting, cropping, URL finding and escaping,
// Base64, UUID and random texts, IMAP folder names in modified UTF-7, appending to a file.
// Lengths and indexes count UTF-16 code units.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

namespace skylark::quill {

QString Trim(const QString& text);
QString Normalize(const QString& text);
QString TrimLastCharacter(const QString& text);
QStringList Split(const QString& text, const QString& separator);
// An empty needle never occurs.
bool Contains(const QString& text, const QString& needle);
// Longer than n (as unsigned, so a negative n never crops): the first n code units and "...". A cut
// that would fall inside a surrogate pair keeps the pair out.
QString Crop(const QString& text, qint64 n);
QString CropSimple(const QString& text, qint64 n);
QStringList componentsSeparatedByLineSeparators(const QString& text);
QString stringWithSentenceCapitalization(const QString& text);
QByteArray ToData(const QString& text);
// Appends the text in `encoding`, creating the file when needed; false when it cannot be written.
bool appendToFile(const QString& text, const QString& path, QStringConverter::Encoding encoding);

bool validateUrl(const QString& candidate);
QString SearchUrl(const QString& text);
QStringList SearchUrls(const QString& text);
// Links as a link detector finds them: http, https and ftp URLs, "www." hosts (given "http://"),
// and e-mail addresses (given "mailto:").
QStringList SearchUrlsDetector(const QString& text);
QString CleanFromUrl(const QString& text);

// Percent escapes of UTF-8 bytes: all but letters, digits and "-_.~".
QString urlEncoded(const QString& text);
// The same, "~" escaped too.
QString encodeURL(const QString& text);
// Only eighteen reserved characters replaced; "%", spaces and non-ASCII stay.
QString urlencode(const QString& text);
// Nothing when an escape is broken or the bytes are no UTF-8; "+" stays.
std::optional<QString> URLDecodedString(const QString& text);

// RFC 4648 Base64 of the UTF-8 bytes, in lines of 64 joined by CRLF.
QString base64Encode(const QString& text);
QByteArray base64EncodeData(const QByteArray& data);
// Skips whatever is outside the alphabet; nothing when the bytes are no UTF-8.
std::optional<QString> base64Decode(const QString& text);
QString UUIDString();
QString randomStringWithLength(int n);

// The modified UTF-7 form of a folder name, nothing when it fails or needs more than 1023 bytes.
std::optional<QString> ToUTF7String(const QString& name);
std::optional<QString> UTF7String(const QString& name);
std::optional<QString> FromUTF7String(const QString& encoded);

}  // namespace skylark::quill
