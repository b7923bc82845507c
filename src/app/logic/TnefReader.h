// Reads a TNEF attachment (the winmail.dat of some mailers) through libytnef: subject, sender,
// date, the plain, HTML and RTF bodies and the files it carries, and builds a message from them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace skylark {

struct TnefFileItem {
  QString fileName;
  QByteArray data;
};

struct TnefMessage {
  QString subject;
  QString fromName, fromAddress;
  QDateTime date;      // local time (the sender's clock); invalid when the file gives none or year 0
  QString body;        // plain text body
  QString bodyHTML;    // read only without an RTF body; in its declared charset, else Latin 1
  QByteArray bodyRTF;  // decompressed
  // Embedded files with data; spaces in names made "_", nameless ones "Untitled Attachment".
  QList<TnefFileItem> fileItems;
};

class TnefReader {
 public:
  static constexpr qsizetype kMaxInput = 128 * 1024 * 1024;

  // Nothing when the data is no TNEF stream or libytnef cannot parse it.
  static std::optional<TnefMessage> read(const QByteArray& data);
  static std::optional<TnefMessage> readFile(const QString& path);

  // The message's bodies as shown: the HTML body kept when there is one; otherwise made from the
  // plain body or, failing that, from the RTF body (its own HTML when it encapsulates some).
  struct Bodies {
    QString html, text;
  };
  static Bodies bodies(const TnefMessage& message);

  // RFC 822 data of the message with a new Message-ID and no recipients; empty with the error
  // filled when it cannot be built.
  static QByteArray buildMessage(const TnefMessage& message, const QString& messageId, QString* error = nullptr);
};

}  // namespace skylark
