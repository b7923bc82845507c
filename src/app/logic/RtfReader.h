// Our own small RTF reader for mail bodies (TNEF attachments carry them): the plain text of a
// document, and the HTML that an RTF body made from HTML ("\fromhtml1") encapsulates.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark {

struct RtfDocument {
  QString text;                 // the visible text; paragraphs end in "\n"
  std::optional<QString> html;  // the encapsulated HTML, only for a "\fromhtml1" document
};

class RtfReader {
 public:
  // Reading is bounded: inputs above this size, groups nested deeper than kMaxDepth and bodies
  // that would grow past kMaxOutput characters are refused.
  static constexpr qsizetype kMaxInput = 64 * 1024 * 1024;
  static constexpr int kMaxDepth = 512;
  static constexpr qsizetype kMaxOutput = 32 * 1024 * 1024;

  // Nothing for text that is not RTF ("{\rtf" first) or breaks one of the bounds. A document cut
  // short (groups left open) gives what was read up to its end.
  static std::optional<RtfDocument> read(const QByteArray& rtf);

  // The HTML shown for a document without encapsulated HTML: its text, escaped, with line breaks.
  static QString htmlForText(const QString& text);
};

}  // namespace skylark
