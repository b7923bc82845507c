// The source of new Message-IDs.
#include "platform/mail/SLProxy.h"

#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <atomic>

namespace skylark {

namespace {

// The machine's host name reduced to ASCII letters, digits, '-' and '.', so "my_host.local." gives
// "myhost.local". The static initialiser runs once, so a host renamed while the program runs keeps
// its old name in new ids.
QString domainPart() {
  static const QString domain = [] {
    QString host;
    for (QChar c : QSysInfo::machineHostName())
      if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.'))
        host += c;
    while (host.startsWith(QLatin1Char('.'))) host.remove(0, 1);
    while (host.endsWith(QLatin1Char('.'))) host.chop(1);
    // With the outer dots gone, only an inner ".." can still mean an empty label.
    if (host.isEmpty() || host.contains(QLatin1String(".."))) host = QStringLiteral("localhost");
    return host;
  }();
  return domain;
}

}  // namespace

SLProxy& SLProxy::shared() {
  static SLProxy instance;
  return instance;
}

QString SLProxy::messageId() {
  static std::atomic<quint64> counter{0};
  const QString random = QUuid::createUuid().toString(QUuid::Id128).toUpper();
  return random + QLatin1Char('.') + QString::number(++counter) + QLatin1Char('@') + domainPart();
}

QString SLProxy::messageIdFor(const QString& address) {
  const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
  // The last '@' is the separator, as a quoted local part may hold one too. QUrl::toAce answers
  // empty for a name it cannot convert, which ends in the host name form below.
  const QString domain = at < 0 ? QString() : QString::fromLatin1(QUrl::toAce(address.mid(at + 1).trimmed().toLower()));
  bool usable = !domain.isEmpty() && !domain.startsWith(QLatin1Char('.')) && !domain.endsWith(QLatin1Char('.')) &&
                !domain.contains(QLatin1String(".."));
  for (QChar c : domain)
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          c == QLatin1Char('-') || c == QLatin1Char('.')))
      usable = false;
  if (!usable) return messageId();
  QString id = messageId();
  // Neither the digits, the counter nor the filtered host name can hold an '@', so the last one is
  // where the right part starts.
  return id.left(id.lastIndexOf(QLatin1Char('@')) + 1) + domain;
}

void SLProxy::setTempString(const QString& folder) {
  std::lock_guard lock(mutex_);
  temp_ = folder;
}

QString SLProxy::tempString() const {
  std::lock_guard lock(mutex_);
  return temp_;
}

}  // namespace skylark
