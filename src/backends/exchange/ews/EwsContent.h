// Content an answer carries as Base64 (a message's MIME, an attachment), decoded as it arrives:
// up to kInMemoryBytes stays in memory, more goes to a ".part" file in the given folder, renamed
// once the content is whole and removed when anything fails.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace skylark::ews {

// A decoded content's file: removed with the last copy of the record that holds it.
class ContentFile {
 public:
  ContentFile(QString path, qint64 size) : path_(std::move(path)), size_(size) {}
  ~ContentFile();
  ContentFile(const ContentFile&) = delete;
  ContentFile& operator=(const ContentFile&) = delete;
  const QString& path() const { return path_; }
  qint64 size() const { return size_; }

 private:
  QString path_;
  qint64 size_;
};

class Base64ContentSink {
 public:
  static constexpr qsizetype kInMemoryBytes = 1024 * 1024;
  // Decoded content larger than this fails (a bound of the disk a hostile answer may take).
  static constexpr qint64 kMaxContentBytes = 2ll * 1024 * 1024 * 1024;
  explicit Base64ContentSink(QString directory, qint64 maxBytes = kMaxContentBytes);
  ~Base64ContentSink();
  Base64ContentSink(const Base64ContentSink&) = delete;
  Base64ContentSink& operator=(const Base64ContentSink&) = delete;

  // Base64 text as it comes (line breaks and spaces skipped); anything else is an error.
  Error take(const char* text, qsizetype size);
  // The end of the text: the content is whole, in memory or as its file.
  Error finish();

  QByteArray data() const { return memory_; }  // when no file was needed
  std::shared_ptr<const ContentFile> file() const { return file_; }
  qint64 size() const { return decoded_; }

 private:
  Error fail(const QString& why);
  Error flush();
  Error put(const char* bytes, qsizetype size);

  QString directory_;
  qint64 maxBytes_;
  QByteArray memory_;
  std::unique_ptr<QFile> part_;
  QString partPath_;
  std::shared_ptr<const ContentFile> file_;
  unsigned quad_ = 0;
  int have_ = 0;      // sextets in quad_
  int padding_ = 0;   // '=' seen: only more of them and spaces may follow
  qint64 decoded_ = 0;
  Error error_;
  bool finished_ = false;
};

}  // namespace skylark::ews
