// A bounds-checked reader of DNS answers (RFC 1035): every length and offset is checked against
// the bytes received, compressed names may not loop or grow past 255 bytes.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace skylark {

struct DnsRecord {
  std::uint16_t type = 0;
  QString target;              // the exchanger (MX) or the target host (SRV), without the final dot
  std::uint16_t preference = 0;  // MX preference, SRV priority
  std::uint16_t weight = 0;      // SRV
  std::uint16_t port = 0;        // SRV
};

struct DnsMessage {
  static constexpr std::uint16_t kTypeMx = 15;
  static constexpr std::uint16_t kTypeSrv = 33;
  static constexpr std::uint16_t kClassIn = 1;
  // The answer records of class IN and type `type` (MX or SRV); a record that does not parse is
  // skipped. Nothing when the message itself is damaged (short header, a question that runs past
  // the end). The order is the answer's.
  static std::optional<QList<DnsRecord>> answers(QByteArrayView message, std::uint16_t type);
  // The name that starts at `offset`; nothing when it is damaged, loops or is too long.
  static std::optional<QString> expandName(QByteArrayView message, qsizetype offset, qsizetype* end = nullptr);
  // MX by preference; SRV by priority, then larger weight first. Equal keys keep answer order.
  static void sortRecords(QList<DnsRecord>& records, std::uint16_t type);
};

}  // namespace skylark
