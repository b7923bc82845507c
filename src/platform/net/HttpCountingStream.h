// A read-only stream that wraps another and passes everything on to it, counting the bytes read
// through it, so that a body can be handed on in its place and watched as it goes. Of the wrapped
// stream's signals, bytes available (readyRead), the end (readChannelFinished) and close (
// aboutToClose) reach the wrapper's listeners; space to write (bytesWritten) never does.
#pragma once

#include <QIODevice>
#include <QPointer>

namespace skylark::http {

class HttpCountingStream : public QIODevice {
  Q_OBJECT
 public:
  explicit HttpCountingStream(QIODevice* wrapped, QObject* parent = nullptr);

  bool open(OpenMode mode) override;  // opens the wrapped stream for reading (when it is not open)
  void close() override;
  bool isSequential() const override;
  qint64 bytesAvailable() const override;
  bool atEnd() const override;
  qint64 count() const { return count_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QPointer<QIODevice> wrapped_;
  qint64 count_ = 0;
};

}  // namespace skylark::http
