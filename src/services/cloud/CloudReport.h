// What one file's upload to a link service tells the composer: how far it is, then once either
// the link (with its expiry, when the service gives one) or why it failed.
#pragma once

#include <QDate>
#include <QString>
#include <QUrl>

#include <optional>

namespace skylark::cloud {

struct CloudReport {
  enum class Kind { Progress, Finished, Failed };
  Kind kind = Kind::Progress;
  qint64 sent = 0, total = 0;  // Progress: bytes of the file sent, of its length
  QUrl link;                   // Finished: the public link (may be empty: a success without link)
  std::optional<QDate> expiry; // Finished: the last day the link works; none: it does not expire
  QString error;               // Failed: the text the user is shown (never a password)
};

}  // namespace skylark::cloud

#include <functional>
#include <memory>

namespace skylark::cloud {

// One upload under way; cancelling it ends it without a further report.
class CloudUpload {
 public:
  virtual ~CloudUpload() = default;
  virtual void cancel() = 0;
};

// A service files are shared through: it uploads one file and reports on the queue it was given.
class CloudClient {
 public:
  using Report = std::function<void(const CloudReport&)>;
  virtual ~CloudClient() = default;
  // The service's name as the composer shows it ("WebDAV", "Nextcloud").
  virtual QString serviceName() const = 0;
  virtual std::shared_ptr<CloudUpload> upload(const QString& path, Report report) = 0;
};

}  // namespace skylark::cloud
