// The resolver calls of the DNS look-ups.
#include "accounts/Dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <vector>

#include "accounts/DnsMessage.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {
// Asks the resolver for the records of a name and returns their target hosts, best first.
// DnsQueryMx and DnsQuerySrv only pick the type; DnsQuery copies the name server under mutex_,
// runs the query on queueConn_ while the caller waits, and passes the answer through
// DnsMessage::answers and sortRecords.
constexpr int kAnswerBuffer = 64 * 1024;
}

Dns& Dns::shared() {
  static Dns* dns = new Dns();  // lives for the run
  return *dns;
}

Dns::Dns() : queueConn_(SerialQueue::create(QStringLiteral("dns"))) {}

void Dns::setNameServer(const QString& ipv4, std::uint16_t port) {
  std::lock_guard l(mutex_);
  server_ = ipv4;
  port_ = port;
}

std::optional<QStringList> Dns::DnsQueryMx(const QString& name) { return DnsQuery(name, DnsMessage::kTypeMx); }
std::optional<QStringList> Dns::DnsQuerySrv(const QString& name) { return DnsQuery(name, DnsMessage::kTypeSrv); }

std::optional<QStringList> Dns::DnsQuery(const QString& name, std::uint16_t type) {
  if (name.isEmpty() || name.size() > 253) return std::nullopt;
  QString server;
  std::uint16_t port = 53;
  {
    // Copied before queueing: a look-up already waiting in the queue keeps the server it started
    // with, and the lock is not held while the network is slow.
    std::lock_guard l(mutex_);
    server = server_;
    port = port_;
  }
  std::optional<QStringList> result;
  queueConn_->sync([&] {
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) return;
    if (!server.isEmpty()) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      // An address that is not dotted IPv4 leaves the system's name servers in place.
      if (inet_pton(AF_INET, server.toLatin1().constData(), &addr.sin_addr) == 1) {
        state.nsaddr_list[0] = addr;
        state.nscount = 1;
        state.retry = 2;
        state.retrans = 2;
      }
    }
    std::vector<unsigned char> answer(kAnswerBuffer);
    const QByteArray utf8 = name.toUtf8();
    const int n = res_nsearch(&state, utf8.constData(), ns_c_in, type, answer.data(), int(answer.size()));
    // Closed before n is tested, so a failed query also releases what the resolver state holds.
    res_nclose(&state);
    if (n <= 0) return;
    // Only the bytes received are read, whatever the answer claims about itself.
    const int got = std::min(n, int(answer.size()));
    auto records = DnsMessage::answers(QByteArrayView(reinterpret_cast<const char*>(answer.data()), got), type);
    // An answer that holds only other record types counts as no record, so callers never get an
    // empty list.
    if (!records || records->isEmpty()) return;
    DnsMessage::sortRecords(*records, type);
    QStringList hosts;
    for (const DnsRecord& r : *records) hosts.append(r.target);
    result = hosts;
  });
  return result;
}

}  // namespace skylark
