#include "platform/net/HttpCountingStream.h"

namespace skylark::http {

HttpCountingStream::HttpCountingStream(QIODevice* wrapped, QObject* parent) : QIODevice(parent), wrapped_(wrapped) {
  if (!wrapped_) return;
  connect(wrapped_, &QIODevice::readyRead, this, &QIODevice::readyRead);
  connect(wrapped_, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished);
  connect(wrapped_, &QIODevice::aboutToClose, this, &QIODevice::aboutToClose);
}

bool HttpCountingStream::open(OpenMode mode) {
  if (!wrapped_ || (mode & WriteOnly)) return false;
  if (!wrapped_->isOpen() && !wrapped_->open(mode)) return false;
  if (!wrapped_->isReadable()) return false;
  // Unbuffered: every read reaches the wrapped stream, and the count is what it gave.
  return QIODevice::open(mode | Unbuffered);
}

void HttpCountingStream::close() {
  QIODevice::close();
  if (wrapped_) wrapped_->close();
}

bool HttpCountingStream::isSequential() const { return true; }

qint64 HttpCountingStream::bytesAvailable() const { return wrapped_ ? wrapped_->bytesAvailable() : 0; }

bool HttpCountingStream::atEnd() const { return !wrapped_ || wrapped_->atEnd(); }

qint64 HttpCountingStream::readData(char* data, qint64 maxSize) {
  if (!wrapped_) return -1;
  const qint64 n = wrapped_->read(data, maxSize);
  if (n > 0) count_ += n;
  return n;
}

}  // namespace skylark::http
