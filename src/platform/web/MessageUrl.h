// Our own URL schemes for message pages and their parts, and their one parser. The host carries a
// letter before the account's row id: a host of digits alone is rewritten as an IPv4 address.
//   skylark-msg://a<account>/<row>/<revision>?t=<page token>   the display HTML of one message
//   skylark-part://a<account>/<row>/<part index>?t=<page token> one part of that message, to that page
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace skylark {

inline constexpr char kMessageScheme[] = "skylark-msg";
inline constexpr char kPartScheme[] = "skylark-part";

struct MessageUrl {
  enum class Kind { Body, Part };
  Kind kind = Kind::Body;
  qint64 account = 0;
  qint64 row = 0;
  qint64 index = 0;  // the body's revision, or the part's index
  QString token;     // the page the body or part was issued to (parts in display HTML have none yet)

  QUrl toUrl() const;
  // The origin every page of one account shares ("skylark-msg://a3"): one renderer per account.
  QString site() const;
};

std::optional<MessageUrl> parseMessageUrl(const QUrl& url);
QUrl messageBodyUrl(qint64 account, qint64 row, qint64 revision, const QString& token);
QUrl messagePartUrl(qint64 account, qint64 row, qint64 part, const QString& token = {});
bool isOwnScheme(const QUrl& url);

}  // namespace skylark
