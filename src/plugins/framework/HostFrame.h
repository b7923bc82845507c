// The frames between the program and a plug-in host: a 4-byte big-endian header length, a CBOR
// map header, then the payload's raw bytes (its length in the header's "payload"). Bulk bytes stay
// out of CBOR because encoding a megabyte of HTML twice costs ten times the copy.
#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

namespace skylark {

struct HostFrame {
  QCborMap header;  // "id", "kind" (call, answer, ready, log, cancel), "hook", "args", "payload"
  QByteArray payload;
};

namespace HostFrames {

inline constexpr qsizetype kMaxHeader = 1 << 20;
inline constexpr qsizetype kMaxPayload = qsizetype(64) << 20;

QByteArray encode(const QCborMap& header, const QByteArray& payload = {});

}  // namespace HostFrames

// Reads frames from a byte stream as it arrives. A stream that breaks the format (a header past
// its bound, not a CBOR map, a payload length out of range) is broken for good: the peer is
// misbehaving and nothing it sends after that is trusted.
class HostFrameReader {
 public:
  void append(const QByteArray& bytes) { buffer_.append(bytes); }
  // The next whole frame, or nothing while it is incomplete or once the stream is broken.
  std::optional<HostFrame> next();
  bool broken() const { return !fault_.isEmpty(); }
  const QString& fault() const { return fault_; }

 private:
  QByteArray buffer_;
  QString fault_;
};

}  // namespace skylark
