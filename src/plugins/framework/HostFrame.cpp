// The frame codec shared by the program and skylark-plugin-host.
#include "plugins/framework/HostFrame.h"

#include <QCborValue>
#include <QtEndian>

#include <algorithm>

namespace skylark {

// Writes and reads frames made of a 4-byte big-endian header length, a CBOR map and the payload,
// whose size is the map's "payload" entry. A 20-byte map with a 5-byte payload makes 29 bytes. The
// reader takes bytes through append, or through space followed by commit, and next hands out one
// complete frame per call. A header once parsed is kept until its frame is complete, so waiting
// for the payload does not parse it again.
QByteArray HostFrames::encodeHead(const QCborMap& header, qsizetype payloadLength) {
  QCborMap h = header;
  h.insert(QStringLiteral("payload"), qint64(payloadLength));
  const QByteArray cbor = h.toCborValue().toCbor();
  QByteArray out;
  out.reserve(4 + cbor.size());
  const quint32 length = qToBigEndian(quint32(cbor.size()));
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(cbor);
  return out;
}

QByteArray HostFrames::encode(const QCborMap& header, const QByteArray& payload) {
  QByteArray out = encodeHead(header, payload.size());
  out.append(payload);
  return out;
}

void HostFrameReader::append(QByteArray bytes) {
  // With nothing pending the bytes are taken over without a copy.
  if (buffer_.isEmpty() && !header_) buffer_ = std::move(bytes);
  else buffer_.append(bytes);
}

char* HostFrameReader::space(qsizetype n) {
  const qsizetype at = buffer_.size();
  // Once a header is known, the buffer grows to the whole frame at once, not read by read.
  if (buffer_.capacity() < at + n) buffer_.reserve(std::max(at + n, total_));
  buffer_.resize(at + n);
  offeredAt_ = at;
  return buffer_.data() + at;
}

// Must follow its own space call, with no append between. With 100 bytes held, space(50) makes 150
// and commit(20) leaves 120; a negative count, as from a failed read, leaves 100.
void HostFrameReader::commit(qsizetype n) {
  // `space` grew the buffer by what it offered; what was not read is taken off again.
  buffer_.resize(offeredAt_ + std::max<qsizetype>(0, n));
}

qsizetype HostFrameReader::wanted() const { return header_ ? std::max<qsizetype>(0, total_ - buffer_.size()) : 0; }

bool HostFrameReader::readHeader() {
  if (header_) return true;
  if (broken() || buffer_.size() < 4) return false;
  const quint32 headerLength = qFromBigEndian<quint32>(buffer_.constData());
  // Checked before waiting for the header, so an oversized length is a fault after four bytes.
  if (headerLength == 0 || qsizetype(headerLength) > HostFrames::kMaxHeader) {
    fault_ = QStringLiteral("a frame header of %1 bytes").arg(headerLength);
    return false;
  }
  if (buffer_.size() < 4 + qsizetype(headerLength)) return false;
  QCborParserError parseError;
  const QCborValue header = QCborValue::fromCbor(buffer_.constData() + 4, qsizetype(headerLength), &parseError);
  if (parseError.error != QCborError::NoError || !header.isMap()) {
    fault_ = QStringLiteral("a frame header that is no CBOR map");
    return false;
  }
  // A missing or non-integer entry becomes -1 and fails the same test as a negative size.
  const qint64 payloadLength = header.toMap().value(QStringLiteral("payload")).toInteger(-1);
  if (payloadLength < 0 || payloadLength > HostFrames::kMaxPayload) {
    fault_ = QStringLiteral("a payload of %1 bytes").arg(payloadLength);
    return false;
  }
  header_ = header.toMap();
  payloadAt_ = 4 + qsizetype(headerLength);
  total_ = payloadAt_ + qsizetype(payloadLength);
  // The rest of the frame lands in place, with no growth on the way.
  if (buffer_.capacity() < total_) buffer_.reserve(total_);
  return true;
}

std::optional<HostFrame> HostFrameReader::next() {
  if (!readHeader() || buffer_.size() < total_) return std::nullopt;
  HostFrame frame{std::move(*header_), {}};
  // Moving the value out leaves the optional engaged; without the reset, the next frame would be
  // taken as already parsed.
  header_.reset();
  if (buffer_.size() == total_) {
    // The frame ends the buffer: its payload is the buffer, the head taken off its front.
    frame.payload = std::move(buffer_);
    buffer_ = QByteArray();
    frame.payload.remove(0, payloadAt_);
  } else {
    // More bytes follow, so the payload is copied out and the next frame moved to offset 0, where
    // readHeader expects it.
    frame.payload = buffer_.mid(payloadAt_, total_ - payloadAt_);
    buffer_.remove(0, total_);
  }
  return frame;
}

}  // namespace skylark
