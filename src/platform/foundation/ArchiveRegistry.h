// The program's archivable classes by name: each registers the decoder that rebuilds an object from
// its keyed fields, so an archive names a class and gets an object of it back.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <shared_mutex>

namespace skylark {

class Archivable;
class ArchiveReader;

class ArchiveRegistry {
 public:
  // Answers the object read from the coder, or null (the archive then holds null in its place;
  // a decoder that finds the data unusable calls ArchiveReader::fail instead).
  using Decoder = std::function<std::shared_ptr<Archivable>(ArchiveReader& coder)>;

  static ArchiveRegistry& shared();

  void registerClass(const QString& className, Decoder decoder);
  // T provides `static std::shared_ptr<T> initWithCoder(ArchiveReader&)`.
  template <class T>
  void registerClass(const QString& className) {
    registerClass(className, [](ArchiveReader& coder) -> std::shared_ptr<Archivable> { return T::initWithCoder(coder); });
  }
  void unregisterClass(const QString& className);

  std::shared_ptr<const Decoder> find(QByteArrayView utf8ClassName) const;

 private:
  mutable std::shared_mutex mutex_;
  QHash<QByteArray, std::shared_ptr<const Decoder>> decoders_;
};

}  // namespace skylark
