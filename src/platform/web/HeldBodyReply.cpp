// Everything the two threads share is behind one mutex; readyRead is emitted outside it.
#include "platform/web/HeldBodyReply.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace skylark {

// The clamp reads the member body_, which is declared before readable_ and so already holds the
// bytes; the moved-from parameter could be empty. It keeps pos_ <= readable_ <= body_.size() from
// the start.
HeldBodyReply::HeldBodyReply(QByteArray body, qsizetype firstPart, QObject* parent)
    : QIODevice(parent), body_(std::move(body)), readable_(std::clamp<qsizetype>(firstPart, 0, body_.size())) {
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qsizetype HeldBodyReply::firstPartLength(const QByteArray& body, qsizetype budget) {
  // With a budget of 1000, a body of 2000 bytes goes whole; one of 5000 whose next '>' is at 1010
  // is cut to 1011 bytes.
  if (budget <= 0 || body.size() <= 2 * budget) return body.size();
  const qsizetype end = body.indexOf('>', budget);
  return end < 0 ? body.size() : end + 1;
}

void HeldBodyReply::release() {
  {
    QMutexLocker lock(&mutex_);
    if (readable_ == body_.size()) return;
    readable_ = body_.size();
  }
  emit readyRead();
}

bool HeldBodyReply::released() const {
  QMutexLocker lock(&mutex_);
  return readable_ == body_.size();
}

qint64 HeldBodyReply::bytesAvailable() const {
  QMutexLocker lock(&mutex_);
  return readable_ - pos_;
}

bool HeldBodyReply::atEnd() const {
  QMutexLocker lock(&mutex_);
  return pos_ >= body_.size();
}

qint64 HeldBodyReply::readData(char* data, qint64 maxSize) {
  QMutexLocker lock(&mutex_);
  // Tested against the whole body, not readable_: a reader that has caught up with the held part
  // must get 0, not the end.
  if (pos_ >= body_.size()) return -1;
  const qint64 n = std::min<qint64>(maxSize, readable_ - pos_);
  if (n <= 0) return 0;
  std::memcpy(data, body_.constData() + pos_, size_t(n));
  pos_ += n;
  return n;
}

}  // namespace skylark
