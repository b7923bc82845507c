// The try tables. The clear-text rows of the original order (IMAP 143 plain, POP 110 plain, SMTP
// 587 and 25 plain) are gone: a network that blocks the encrypted ports must not make the
// password travel in the clear. POP's plain row became its STLS form.
#include "settings/setup/ProbeTables.h"

namespace skylark {

// Supplies the rows, progress texts and port remapping that the set-up's probing runs on.
// ServerDiscovery walks a table from the top and stops at the first success or a cancel, so row
// order is the order of preference, and it passes each row's port through a PortMap first. The
// tables are built on first use and stay valid while the program runs.
const std::vector<ProbeTry>& ProbeTables::imap() {
  static const std::vector<ProbeTry> rows = {
      {993, 2, QStringLiteral("NONE"), QStringLiteral("Testing Imap on port %lu TLS"), ProbeCheck::imapDoubleTry},
      {143, 1, QStringLiteral("NONE"), QStringLiteral("Testing Imap on port %lu TLS"), ProbeCheck::imapDoubleTry},
  };
  return rows;
}

const std::vector<ProbeTry>& ProbeTables::pop() {
  static const std::vector<ProbeTry> rows = {
      {995, 2, QStringLiteral("NONE"), QStringLiteral("Testing Pop on port %lu TLS"), ProbeCheck::popDoubleTry},
      {110, 1, QStringLiteral("NONE"), QStringLiteral("Testing Pop on port %lu TLS"), ProbeCheck::popDoubleTry},
  };
  return rows;
}

const std::vector<ProbeTry>& ProbeTables::smtp() {
  // Both log-in names are tried on 465 before 587, and 25 comes last. The 587 LOGIN row alone uses
  // the plain smtp check.
  static const std::vector<ProbeTry> rows = {
      {465, 2, QStringLiteral("PLAIN"), QStringLiteral("Testing Smtp on port %lu TLS"), ProbeCheck::smtpDoubleTry},
      {465, 2, QStringLiteral("LOGIN"), QStringLiteral("Testing Smtp on port %lu TLS LOGIN"), ProbeCheck::smtpDoubleTry},
      {587, 1, QStringLiteral("PLAIN"), QStringLiteral("Testing Smtp on port %lu TLS"), ProbeCheck::smtpDoubleTry},
      {587, 1, QStringLiteral("LOGIN"), QStringLiteral("Testing Smtp on port %lu TLS/LOGIN"), ProbeCheck::smtp},
      {25, 1, QStringLiteral("PLAIN"), QStringLiteral("Testing Smtp on port %lu STARTTLS"), ProbeCheck::smtpDoubleTry},
  };
  return rows;
}

std::vector<ProbeTry> ProbeTables::typedPort(qint64 port, const QString& authType, const QString& protocolWord,
                                             ProbeCheck check) {
  // Only %1 is filled here; %lu stays in the text until progressText puts the port in.
  const QString tls = QStringLiteral("Testing %1 on port %lu TLS").arg(protocolWord);
  const QString starttls = QStringLiteral("Testing %1 on port %lu STARTTLS").arg(protocolWord);
  return {{port, 2, authType, tls, check}, {port, 1, authType, starttls, check}};
}

QString ProbeTables::progressText(const QString& format, qint64 port) {
  QString text = format;
  return text.replace(QStringLiteral("%lu"), QString::number(port));
}

void PortMap::map(qint64 from, qint64 to) {
  // Mapping a port again replaces its target, so a port has at most one pair.
  for (auto& [f, t] : pairs_) {
    if (f == from) {
      t = to;
      return;
    }
  }
  pairs_.emplace_back(from, to);
}

qint64 PortMap::operator()(qint64 port) const {
  // One lookup, not chained: with 993 to 1993 and 1993 to 5000, 993 gives 1993.
  for (const auto& [f, t] : pairs_)
    if (f == port) return t;
  return port;
}

}  // namespace skylark
