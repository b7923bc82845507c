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
// The frame's head alone (length and header, with the payload's length in it): a writer sends it,
// then the payload as it is, so a megabyte is never copied into a frame first.
QByteArray encodeHead(const QCborMap& header, qsizetype payloadLength);

}  // namespace HostFrames

// Reads frames from a byte stream as it arrives. A stream that breaks the format (a header past
// its bound, not a CBOR map, a payload length out of range) is broken for good: the peer is
// misbehaving and nothing it sends after that is trusted.
class HostFrameReader {
 public:
  // Bytes as they came; taken without a copy while nothing is waiting.
  void append(QByteArray bytes);
  // Room for up to `n` more bytes at the end: the caller reads into it, then says with `commit`
  // how many it read. Once a frame's header is read, the buffer is sized for the whole frame.
  char* space(qsizetype n);
  void commit(qsizetype n);
  // The bytes the frame being read still lacks; 0 while its header is not read yet.
  qsizetype wanted() const;
  // The next whole frame, or nothing while it is incomplete or once the stream is broken. The
  // payload of a frame that ends the buffer is the buffer itself, never a copy.
  std::optional<HostFrame> next();
  bool broken() const { return !fault_.isEmpty(); }
  const QString& fault() const { return fault_; }

 private:
  // Reads the header of the frame at the buffer's start; false while it is incomplete or broken.
  bool readHeader();

  QByteArray buffer_;
  QString fault_;
  // The frame being read, once its header is parsed: its header, and where its payload lies.
  std::optional<QCborMap> header_;
  qsizetype payloadAt_ = 0, total_ = 0;
  qsizetype offeredAt_ = 0;  // where the room `space` last offered begins
};

}  // namespace skylark
