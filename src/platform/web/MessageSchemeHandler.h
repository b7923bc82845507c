// Serves our two schemes to message pages: a body only to the page whose token it was issued
// under, a part only to a page of the same account that shows its message, and only from a
// regular file under that account's attachment folder. Nothing else answers; unknown URLs get 404.
// Main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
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
  // A long body is served in two steps: its first screenful at once, the rest when the page has
  // drawn that (releaseBody) or after a limit. Only for a page that is on screen.
  bool firstScreenFirst = false;
};

class HeldBodyReply;

class MessageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // About a screenful of a newsletter's markup; a body less than twice as long goes at once.
  static constexpr qsizetype kFirstScreenBytes = 16 * 1024;
  // The longest the rest of a body waits for the page's first frame.
  static constexpr int kHoldLimitMs = 100;
  void setHoldLimitMs(int ms) { holdLimitMs_ = ms; }

  explicit MessageSchemeHandler(QObject* parent = nullptr);

  // The body and parts one page may load, under the page's token; the URL to load it by.
  QUrl registerPage(const QString& token, MessagePageContent content);
  void unregisterPage(const QString& token);
  int pageCount() const { return int(pages_.size()); }
  const MessagePageContent* page(const QString& token) const;

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // The rest of the body held for the page under `token`, now (its first part is drawn).
  void releaseBody(const QString& token);

  int served() const { return served_; }
  int refused() const { return refused_; }
  // Bodies served in two steps, and how many of them the page released before the limit.
  int heldBodies() const { return held_; }
  int releasedByPage() const { return releasedByPage_; }

 private:
  QHash<QString, MessagePageContent> pages_;
  QHash<QString, QPointer<HeldBodyReply>> holding_;
  int holdLimitMs_ = kHoldLimitMs;
  int held_ = 0;
  int releasedByPage_ = 0;
  int served_ = 0;
  int refused_ = 0;
};

}  // namespace skylark
