// MX and SRV look-ups through the system resolver, one at a time on one serial queue. The answer
// buffer holds 64 KiB (a truncated UDP answer is asked again over TCP by the resolver); answers are
// read by the bounds-checked reader and sorted by preference, or by priority and weight.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace skylark {

class SerialQueue;

class Dns {
 public:
  static Dns& shared();

  // Host names, best first; nothing when the name has no such record or the look-up failed.
  std::optional<QStringList> DnsQueryMx(const QString& name);
  std::optional<QStringList> DnsQuerySrv(const QString& name);
  std::optional<QStringList> DnsQuery(const QString& name, std::uint16_t type);

  // Asks this IPv4 name server (at this port) instead of the system's; an empty address goes
  // back to the system's configuration.
  void setNameServer(const QString& ipv4, std::uint16_t port = 53);

 private:
  Dns();
  std::shared_ptr<SerialQueue> queueConn_;
  std::mutex mutex_;
  QString server_;
  std::uint16_t port_ = 53;
};

}  // namespace skylark
