// Serves our two schemes to message pages: a body only to the page whose token it was issued
// under, a part only to a page of the same account that shows its message, and only from a
// regular file under that account's attachment folder. Nothing else answers; unknown URLs get 404.
// Main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <map>

namespace skylark {

struct MessagePagePart {
  QString path;      // the attachment record's own path
  QByteArray mimeType;
};

struct MessagePageContent {
  qint64 account = 0;
  qint64 row = 0;
  qint64 revision = 0;
  QByteArray html;  // UTF-8, after the pre-pass
  QString attachDir;
  std::map<qint64, MessagePagePart> parts;  // by part index
};

class MessageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit MessageSchemeHandler(QObject* parent = nullptr);

  // The body and parts one page may load, under the page's token; the URL to load it by.
  QUrl registerPage(const QString& token, MessagePageContent content);
  void unregisterPage(const QString& token);
  int pageCount() const { return int(pages_.size()); }
  const MessagePageContent* page(const QString& token) const;

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  int served() const { return served_; }
  int refused() const { return refused_; }

 private:
  QHash<QString, MessagePageContent> pages_;
  int served_ = 0;
  int refused_ = 0;
};

}  // namespace skylark
