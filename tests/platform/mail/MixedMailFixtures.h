// Small messages the way gateways, old mailers and careless senders write them, with what a
// reader must make of each: the subject, the sender's name, and every leaf part with its type and
// decoded size. One table per way of going wrong; the parser tests, the IMAP intake and the
// opened-file tests all read the same files.
#pragma once

#include "MailTestData.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace skylark::testing {

struct MixedPart {
  const char* id;
  const char* type;
  qsizetype size;  // decoded bytes
};

struct MixedMailCase {
  const char* file;  // under malformed/
  QString subject;
  QString fromName;
  std::vector<MixedPart> parts;  // the leaves, in order
  QString plainContains;         // the plain body holds this
};

inline void PrintTo(const MixedMailCase& c, std::ostream* os) { *os << c.file; }

inline QByteArray mixedFixture(const MixedMailCase& c) { return readMailFixture(QStringLiteral("malformed/") + QString::fromUtf8(c.file)); }

// Each holds a text part and a 300-byte attachment.
inline std::vector<MixedMailCase> lineEndCases() {
  const std::vector<MixedPart> parts{{"1", "text/plain", 14}, {"2", "application/octet-stream", 300}};
  const QString name = QStringLiteral("Line Ends");
  const QString text = QStringLiteral("The text part.");
  return {
      {"ends-cr-after-subject.eml", QStringLiteral("mixed line ends"), name, parts, text},
      {"ends-cr-after-mime-version.eml", QStringLiteral("lone CR after MIME-Version"), name, parts, text},
      {"ends-cr-delimiters.eml", QStringLiteral("lone CR at the delimiters"), name, parts, text},
      {"ends-cr-blank-line.eml", QStringLiteral("lone CR as the blank line"), name, parts, text},
      {"ends-lf-with-cr.eml", QStringLiteral("LF lines and a lone CR"), name, parts, text},
      {"ends-cr-only-first-crlf.eml", QStringLiteral("CR lines after a first CR LF"), name, parts, text},
      {"ends-cr-cr-lf.eml", QStringLiteral("CR CR LF line ends"), name, parts, text},
      {"ends-bom.eml", QStringLiteral("a byte-order mark first"), name, parts, text},
  };
}

// 2,000 characters of good UTF-8 (nearly all ASCII) with a few bad bytes in the body and the
// subject: each bad place is one U+FFFD (a character cut off is one place, as the WHATWG Encoding
// Standard reads it: "E2 82" before a blank or another character), the rest reads as written.
inline std::vector<MixedMailCase> badUtf8Cases() {
  const QString subject = QStringLiteral("Lieferung für München");
  const QString name = QStringLiteral("Jörg");
  const QString text = QStringLiteral("Jörg schreibt: The delivery for Munich");
  return {
      {"utf8-cut-sequence.eml", subject + QChar(0xFFFD), name, {{"1", "text/plain", 2010}}, text},
      {"utf8-cut-before-blank.eml", QStringLiteral("Preis 20 \uFFFD netto für München \uFFFD"), QStringLiteral("Jörg \uFFFD Müller"),
       {{"1", "text/plain", 2011}}, text},
      {"utf8-two-adjacent.eml", subject + QChar(0xFFFD) + QChar(0xFFFD), name, {{"1", "text/plain", 2010}}, text},
      {"utf8-three-apart.eml", subject + QStringLiteral("\uFFFD x \uFFFD y \uFFFD"), name, {{"1", "text/plain", 2017}}, text},
      {"utf8-undeclared-three-apart.eml", subject + QStringLiteral("\uFFFD x \uFFFD y \uFFFD"), name,
       {{"1", "text/plain", 2017}}, text},
  };
}

// Undeclared 8-bit header text in the charsets mail still comes in; the body is plain ASCII
// (or declares the header's charset).
inline std::vector<MixedMailCase> headerCharsetCases() {
  const std::vector<MixedPart> parts{{"1", "text/plain", 19}};
  const QString text = QStringLiteral("See you tomorrow.");
  return {
      {"charset-shift-jis.eml", QStringLiteral("会議のお知らせ"), QStringLiteral("山田 花子"), parts, text},
      {"charset-euc-jp.eml", QStringLiteral("来週の打ち合わせについて"), QStringLiteral("鈴木 一郎"), parts, text},
      {"charset-euc-kr.eml", QStringLiteral("회의 안내"), QStringLiteral("김철수"), parts, text},
      {"charset-iso-8859-2.eml", QStringLiteral("Příliš žluťoučký kůň"), QStringLiteral("Jiří Dvořák"), parts, text},
      {"charset-iso-8859-5.eml", QStringLiteral("Счёт за декабрь"), QStringLiteral("Игорь Петров"), parts, text},
      {"charset-cp1251-one-word.eml", QStringLiteral("Привет"), QStringLiteral("Petrov"), parts, text},
      {"charset-big5-two.eml", QStringLiteral("會議"), QStringLiteral("Chan"), parts, text},
      {"charset-declared-body.eml", QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Paweł Gęś"), parts, text},
      {"charset-encoded-word.eml", QStringLiteral("Отчёт"), QStringLiteral("Игорь Петров"), parts, text},
      // Four characters: the kana make it Japanese, not the Chinese the same bytes also spell.
      {"charset-euc-jp-four.eml", QStringLiteral("会議の件"), QStringLiteral("Tanaka"), parts, text},
      // Latin-1 makes "£ukasz W±sik" of it: signs inside words are another table's letters.
      {"charset-iso-8859-2-name.eml", QStringLiteral("Meeting notes"), QStringLiteral("Łukasz Wąsik"), parts, text},
      // UTF-8 however short: one good character and one cut off.
      {"utf8-short-cut.eml", QStringLiteral("ö \uFFFD"), QStringLiteral("Short Cut"), parts, text},
  };
}

inline std::vector<MixedMailCase> allMixedMailCases() {
  std::vector<MixedMailCase> all = lineEndCases();
  for (auto more : {badUtf8Cases(), headerCharsetCases()}) all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace skylark::testing
