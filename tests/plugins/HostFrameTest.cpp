// The frames between the program and a plug-in host: frames read whole however the bytes arrive
// (at once, a byte at a time, two in one read, read straight into the reader's room), a payload
// that ends the buffer handed on without a copy, and a stream that breaks the format broken for
// good.
#include <gtest/gtest.h>

#include <QCborMap>
#include <QtEndian>

#include <cstring>

#include "plugins/framework/HostFrame.h"

namespace skylark {
namespace {

QCborMap callHeader(qint64 id) {
  QCborMap h;
  h.insert(QStringLiteral("id"), id);
  h.insert(QStringLiteral("kind"), QStringLiteral("call"));
  h.insert(QStringLiteral("hook"), QStringLiteral("slpMessageRender:"));
  return h;
}

TEST(HostFrame, AFrameIsReadWholeHoweverItsBytesArrive) {
  const QByteArray payload = QByteArray(300000, 'p') + "end";
  const QByteArray frame = HostFrames::encode(callHeader(7), payload);
  EXPECT_EQ(frame, HostFrames::encodeHead(callHeader(7), payload.size()) + payload) << "the head and payload sent apart are the frame";

  struct Case {
    const char* name;
    qsizetype chunk;  // bytes per read
    bool intoRoom;    // read straight into the reader's room rather than appended
  };
  for (const Case& c : {Case{"at once", frame.size(), false}, Case{"a byte at a time", 1, false}, Case{"4 KiB reads", 4096, false},
                        Case{"into the room, 4 KiB", 4096, true}, Case{"into the room, one read", frame.size(), true}}) {
    HostFrameReader reader;
    std::optional<HostFrame> got;
    for (qsizetype at = 0; at < frame.size(); at += c.chunk) {
      EXPECT_FALSE(got) << c.name << ": a frame before all its bytes came";
      const qsizetype n = std::min(c.chunk, frame.size() - at);
      if (c.intoRoom) {
        // Offered more room than is read, as a read of the socket is.
        const qsizetype room = std::max<qsizetype>(n, reader.wanted()) + 17;
        std::memcpy(reader.space(room), frame.constData() + at, size_t(n));
        reader.commit(n);
      } else {
        reader.append(frame.mid(at, n));
      }
      if (!got) got = reader.next();
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->header.value(QStringLiteral("id")).toInteger(), 7) << c.name;
    EXPECT_EQ(got->payload, payload) << c.name;
    EXPECT_FALSE(reader.next()) << c.name;
    EXPECT_FALSE(reader.broken()) << c.name;
  }
}

TEST(HostFrame, TwoFramesInOneReadComeOutInOrderAndAnEmptyPayloadIsEmpty) {
  HostFrameReader reader;
  const QByteArray third = HostFrames::encode(callHeader(3), "third");
  reader.append(HostFrames::encode(callHeader(1), "first") + HostFrames::encode(callHeader(2)) + third.chopped(3));
  auto one = reader.next();
  auto two = reader.next();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->payload, QByteArray("first"));
  EXPECT_TRUE(two->payload.isEmpty());
  EXPECT_EQ(two->header.value(QStringLiteral("id")).toInteger(), 2);
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.wanted(), 3) << "the third frame's header is read, its payload not";
  reader.append(third.right(3));
  auto three = reader.next();
  ASSERT_TRUE(three);
  EXPECT_EQ(three->payload, QByteArray("third"));
  EXPECT_EQ(reader.wanted(), 0);
}

// The payload of a frame that ends the buffer is that buffer's memory: a megabyte is not copied
// on its way out of the reader.
TEST(HostFrame, APayloadThatEndsTheBufferIsNotCopied) {
  const QByteArray payload(1 << 20, 'm');
  const QByteArray head = HostFrames::encodeHead(callHeader(9), payload.size());
  HostFrameReader reader;
  std::memcpy(reader.space(head.size()), head.constData(), size_t(head.size()));
  reader.commit(head.size());
  EXPECT_FALSE(reader.next());
  ASSERT_EQ(reader.wanted(), payload.size());
  char* room = reader.space(reader.wanted());
  std::memcpy(room, payload.constData(), size_t(payload.size()));
  reader.commit(payload.size());
  const auto frame = reader.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload.constData(), room) << "the payload was copied";
  EXPECT_EQ(frame->payload, payload);

  // Appended whole (and held by nobody else), it is the appended bytes themselves.
  QByteArray whole = HostFrames::encode(callHeader(10), payload);
  const char* at = whole.constData();
  HostFrameReader second;
  second.append(std::move(whole));
  const auto again = second.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->payload.constData(), at + head.size());
}

TEST(HostFrame, AStreamThatBreaksTheFormatStaysBroken) {
  const auto lengthOnly = [](quint32 length) {
    QByteArray b(4, '\0');
    qToBigEndian(length, b.data());
    return b;
  };
  QByteArray notAMap = lengthOnly(2) + QByteArray("\x01\x02", 2);
  const QByteArray hugePayload = [] {
    QCborMap h = callHeader(1);
    h.insert(QStringLiteral("payload"), qint64(HostFrames::kMaxPayload) + 1);
    const QByteArray cbor = h.toCborValue().toCbor();
    QByteArray b(4, '\0');
    qToBigEndian(quint32(cbor.size()), b.data());
    return b + cbor;
  }();
  const struct {
    const char* name;
    QByteArray bytes;
    const char* fault;
  } cases[] = {{"an empty header", lengthOnly(0), "a frame header of 0 bytes"},
               {"a header past its bound", lengthOnly(quint32(HostFrames::kMaxHeader) + 1), "a frame header of 1048577 bytes"},
               {"a header that is no map", notAMap, "a frame header that is no CBOR map"},
               {"a payload past its bound", hugePayload, "a payload of 67108865 bytes"}};
  for (const auto& c : cases) {
    HostFrameReader reader;
    reader.append(c.bytes);
    EXPECT_FALSE(reader.next()) << c.name;
    EXPECT_TRUE(reader.broken()) << c.name;
    EXPECT_EQ(reader.fault(), QLatin1String(c.fault)) << c.name;
    reader.append(HostFrames::encode(callHeader(2), "after"));
    EXPECT_FALSE(reader.next()) << c.name << ": a frame read after the stream broke";
  }
}

}  // namespace
}  // namespace skylark
