// The set-up's automatic tries as data: for each protocol, the ports, connection security and
// log-in names tried in order when the user typed no port. Every row is encrypted (TLS on
// connect, or STARTTLS before any log-in); a clear-text log-in is never tried automatically.
#pragma once

#include <QString>

#include <vector>

namespace skylark {

enum class ProbeCheck { imap, imapDoubleTry, pop, popDoubleTry, smtp, smtpDoubleTry, exchange };

struct ProbeTry {
  qint64 port = 0;
  qint64 security = 0;   // 1 STARTTLS, 2 TLS (never 0 here)
  QString authType;      // "NONE", "PLAIN", "LOGIN"
  QString progress;      // "%lu" stands for the port
  ProbeCheck check = ProbeCheck::imapDoubleTry;
};

class ProbeTables {
 public:
  static const std::vector<ProbeTry>& imap();
  static const std::vector<ProbeTry>& pop();
  static const std::vector<ProbeTry>& smtp();
  // The rows a typed port with the default security item gets: TLS, then STARTTLS on that port.
  static std::vector<ProbeTry> typedPort(qint64 port, const QString& authType, const QString& protocolWord,
                                         ProbeCheck check);
  // The progress text with the port in place of "%lu".
  static QString progressText(const QString& format, qint64 port);
};

// The ports the program connects to in place of the ones a try names. The program's map is the
// identity; tests map the standard ports onto the loopback servers' ports.
class PortMap {
 public:
  void map(qint64 from, qint64 to);
  qint64 operator()(qint64 port) const;
  bool isIdentity() const { return pairs_.empty(); }

 private:
  std::vector<std::pair<qint64, qint64>> pairs_;
};

}  // namespace skylark
