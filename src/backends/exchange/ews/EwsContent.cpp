#include "backends/exchange/ews/EwsContent.h"

#include "backends/exchange/ews/EwsReader.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <array>

namespace skylark::ews {

namespace {

constexpr qsizetype kWriteChunk = 256 * 1024;

// A character's value in Base64, or kSpace / kPad / kBad.
constexpr signed char kSpace = -1, kPad = -2, kBad = -3;
const std::array<signed char, 256> kSextets = [] {
  std::array<signed char, 256> t;
  t.fill(kBad);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<signed char>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<signed char>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  t['='] = kPad;
  for (unsigned char c : {' ', '\r', '\n', '\t'}) t[c] = kSpace;
  return t;
}();

}  // namespace

ContentFile::~ContentFile() { QFile::remove(path_); }

Base64ContentSink::Base64ContentSink(QString directory, qint64 maxBytes)
    : directory_(std::move(directory)), maxBytes_(maxBytes) {}

Base64ContentSink::~Base64ContentSink() {
  if (part_) {
    part_->close();
    QFile::remove(partPath_);
  }
}

Error Base64ContentSink::fail(const QString& why) {
  if (!error_) error_ = ewsError(QStringLiteral("The content in the server's answer could not be kept"), {{QStringLiteral("reason"), why}});
  if (part_) {
    part_->close();
    QFile::remove(partPath_);
    part_.reset();
  }
  memory_.clear();
  return error_;
}

Error Base64ContentSink::put(const char* bytes, qsizetype size) {
  decoded_ += size;
  if (decoded_ > maxBytes_) return fail(QStringLiteral("the content is larger than %1 bytes").arg(maxBytes_));
  memory_.append(bytes, size);
  if (!part_ && memory_.size() > kInMemoryBytes) {
    partPath_ = QDir(directory_).filePath(QStringLiteral("content-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    part_ = std::make_unique<QFile>(partPath_);
    if (!part_->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      part_.reset();
      return fail(QStringLiteral("no file could be made in %1").arg(directory_));
    }
  }
  if (part_ && memory_.size() >= kWriteChunk) return flush();
  return {};
}

Error Base64ContentSink::flush() {
  if (part_ && !memory_.isEmpty()) {
    if (part_->write(memory_) != memory_.size()) return fail(QStringLiteral("the file could not be written"));
    memory_.clear();
  }
  return {};
}

Error Base64ContentSink::take(const char* text, qsizetype size) {
  if (error_) return error_;
  char out[12 * 1024];
  int n = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  qsizetype i = 0;
  while (i < size) {
    // Whole groups of four on a group's boundary, the common case, four characters at a time.
    if (have_ == 0 && !padding_) {
      while (i + 4 <= size && n + 3 <= int(sizeof out)) {
        const int a = kSextets[in[i]], b = kSextets[in[i + 1]], c = kSextets[in[i + 2]], d = kSextets[in[i + 3]];
        if ((a | b | c | d) < 0) break;
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        out[n++] = char(v >> 16);
        out[n++] = char(v >> 8);
        out[n++] = char(v);
        i += 4;
      }
      if (n + 3 > int(sizeof out)) {
        if (Error e = put(out, n)) return e;
        n = 0;
        continue;
      }
      if (i == size) break;
    }
    const int v = kSextets[in[i++]];
    if (v == kSpace) continue;
    if (v == kPad) {
      if (have_ < 2 || ++padding_ + have_ > 4) return fail(QStringLiteral("the content is not Base64"));
      continue;
    }
    if (v == kBad || padding_) return fail(QStringLiteral("the content is not Base64"));
    quad_ = (quad_ << 6) | unsigned(v);
    if (++have_ == 4) {
      out[n++] = char(quad_ >> 16);
      out[n++] = char(quad_ >> 8);
      out[n++] = char(quad_);
      have_ = 0;
      quad_ = 0;
      if (n + 3 > int(sizeof out)) {
        if (Error e = put(out, n)) return e;
        n = 0;
      }
    }
  }
  return n ? put(out, n) : Error{};
}

Error Base64ContentSink::finish() {
  if (error_) return error_;
  if (finished_) return {};
  finished_ = true;
  char tail[2];
  int n = 0;
  if (have_ == 1) return fail(QStringLiteral("the content is not Base64"));
  if (have_ == 2) tail[n++] = char(quad_ >> 4);
  if (have_ == 3) {
    tail[n++] = char(quad_ >> 10);
    tail[n++] = char(quad_ >> 2);
  }
  if (have_ && padding_ && padding_ + have_ != 4) return fail(QStringLiteral("the content is not Base64"));
  if (n)
    if (Error e = put(tail, n)) return e;
  if (!part_) return {};
  if (Error e = flush()) return e;
  if (!part_->flush()) return fail(QStringLiteral("the file could not be written"));
  part_->close();
  part_.reset();
  QString whole = partPath_;
  whole.chop(5);
  QFile::remove(whole);
  if (!QFile::rename(partPath_, whole)) {
    QFile::remove(partPath_);
    return fail(QStringLiteral("the file could not be renamed"));
  }
  file_ = std::make_shared<const ContentFile>(whole, decoded_);
  return {};
}

}  // namespace skylark::ews
