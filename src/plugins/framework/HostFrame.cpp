// The frame codec shared by the program and skylark-plugin-host.
#include "plugins/framework/HostFrame.h"

#include <QCborValue>
#include <QtEndian>

namespace skylark {

QByteArray HostFrames::encode(const QCborMap& header, const QByteArray& payload) {
  QCborMap h = header;
  h.insert(QStringLiteral("payload"), qint64(payload.size()));
  const QByteArray cbor = h.toCborValue().toCbor();
  QByteArray out;
  out.reserve(4 + cbor.size() + payload.size());
  quint32 length = qToBigEndian(quint32(cbor.size()));
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(cbor);
  out.append(payload);
  return out;
}

std::optional<HostFrame> HostFrameReader::next() {
  if (broken() || buffer_.size() < 4) return std::nullopt;
  const quint32 headerLength = qFromBigEndian<quint32>(buffer_.constData());
  if (headerLength == 0 || qsizetype(headerLength) > HostFrames::kMaxHeader) {
    fault_ = QStringLiteral("a frame header of %1 bytes").arg(headerLength);
    return std::nullopt;
  }
  if (buffer_.size() < 4 + qsizetype(headerLength)) return std::nullopt;
  QCborParserError parseError;
  const QCborValue header = QCborValue::fromCbor(buffer_.mid(4, headerLength), &parseError);
  if (parseError.error != QCborError::NoError || !header.isMap()) {
    fault_ = QStringLiteral("a frame header that is no CBOR map");
    return std::nullopt;
  }
  const qint64 payloadLength = header.toMap().value(QStringLiteral("payload")).toInteger(-1);
  if (payloadLength < 0 || payloadLength > HostFrames::kMaxPayload) {
    fault_ = QStringLiteral("a payload of %1 bytes").arg(payloadLength);
    return std::nullopt;
  }
  const qsizetype total = 4 + qsizetype(headerLength) + qsizetype(payloadLength);
  if (buffer_.size() < total) return std::nullopt;
  HostFrame frame{header.toMap(), buffer_.mid(4 + headerLength, payloadLength)};
  buffer_.remove(0, total);
  return frame;
}

}  // namespace skylark
