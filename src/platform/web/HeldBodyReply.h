// A message body given to the engine in two steps: its first part at once, the rest when released.
// The engine lays out and draws what it has while it waits, so the top of a long message is on
// screen before the rest is parsed; without the wait it can parse the whole body before its first
// frame. The engine reads the device on its own IO thread; release() is called on ours.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>

namespace skylark {

class HeldBodyReply : public QIODevice {
  Q_OBJECT
 public:
  // `firstPart`: how many bytes are readable before release(), at most the whole body.
  HeldBodyReply(QByteArray body, qsizetype firstPart, QObject* parent = nullptr);

  // Where a body of this length is cut: after the first tag end from `budget` bytes on (a part
  // that ends inside a tag draws no less, but it leaves that element out of the first frame), or
  // the whole body when it is not much longer than the budget.
  static qsizetype firstPartLength(const QByteArray& body, qsizetype budget);

  // The rest becomes readable; the engine is told (readyRead). Once only; any thread.
  void release();
  bool released() const;

  bool isSequential() const override { return true; }
  qint64 size() const override { return body_.size(); }
  qint64 bytesAvailable() const override;
  bool atEnd() const override;

 protected:
  // -1 at the end of the body, 0 while the rest is held.
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable QMutex mutex_;
  const QByteArray body_;
  qsizetype readable_;
  qsizetype pos_ = 0;
};

}  // namespace skylark
