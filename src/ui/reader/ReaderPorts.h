// What the message web view needs of its neighbours, as narrow ports: the message shown (a value
// the conversation cell fills), its display content, the render plug-ins, the sender's remote-image
// permissions and the cell and controller it reports to.
#pragma once

#include "platform/web/MessageSchemeHandler.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>

class QAction;

namespace skylark {

class MessageWebView;

struct ShownMessage {
  qint64 account = 0;
  qint64 row = 0;
  qint64 revision = 0;
  QString senderAddress;
  bool showingFull = true;
  bool excerptLoaded = true;
  bool inSpamFolder = false;  // the message's own folder is its account's Spam
  bool fromFile = false;      // read from a file (or an attached message): no store holds it

  bool sameMessage(const ShownMessage& o) const { return account == o.account && row == o.row; }
};

struct MessageDisplayContent {
  QString html;  // the display HTML; inline parts addressed by messagePartUrl
  QString attachDir;
  std::map<qint64, MessagePagePart> parts;
  std::map<qint64, QString> partFileNames;  // the attachment's own name, for "Save Image"
};

class MessageContentPort {
 public:
  virtual ~MessageContentPort() = default;
  // The display HTML of a message; `nonce` goes on the internal links the builder makes.
  virtual std::optional<MessageDisplayContent> displayContent(const ShownMessage& message, const QString& nonce) = 0;
  // The text shown when the message's page keeps crashing.
  virtual QString plainText(const ShownMessage& message) = 0;
};

// A line a plug-in asked to show above a message. The program draws it as plain text in a bar of
// its own outside the page, so nothing in the message can draw or hide one.
struct MessageBanner {
  enum class Tone { Note, Good, Warning };
  QString plugin;  // the plug-in's name, drawn first
  QString text;    // one line, bounded
  Tone tone = Tone::Note;
  bool operator==(const MessageBanner&) const = default;
};

// The render plug-ins, asked after the message is on screen: the view never waits for them.
class RenderPluginPort {
 public:
  virtual ~RenderPluginPort() = default;
  // Whether an enabled plug-in shows banners with messages; with none the cell asks nothing.
  virtual bool showsBanners() const { return false; }
  // The banners for a message shown in full. `done` runs once on the main thread, with the lines
  // that came within the limit (none when no plug-in answered).
  virtual void banners(const ShownMessage& message, std::function<void(QList<MessageBanner>)> done) {
    (void)message;
    if (done) done({});
  }
  // Whether an enabled plug-in decrypts messages; with none no message waits to be looked at.
  virtual bool decryptsMessages() const { return false; }
  struct Decryption {
    qint64 crypto = 0;                  // the plug-ins' crypto state, 0 for a plain message
    std::optional<QByteArray> source;   // the decrypted message, when a plug-in made one in time
    // The plug-ins' look at its signature: 0 none told, 1 verified, 2 verified with parts the body
    // is to show without (their MIME types); `signer` names the plug-in that told it.
    int signature = 0;
    QString signer;
    QStringList partsToRemove;
  };
  // The plug-ins' look at a message's source: first whether it is encrypted; when it is,
  // `decrypting` runs and the decrypting plug-ins are asked in turn, each given what the one before
  // made, then the verifying ones about its signature. `done` runs once on the main thread, with nothing decrypted when the message is plain or
  // no plug-in answered within the limit.
  virtual void decrypt(const ShownMessage& message, const QByteArray& source, std::function<void()> decrypting,
                       std::function<void(Decryption)> done) {
    (void)message;
    (void)source;
    (void)decrypting;
    if (done) done({});
  }
  // Whether an enabled plug-in renders messages; with none the view asks nothing.
  virtual bool rendersMessages() const = 0;
  // The plug-ins' page for a message: `display` is its display HTML, `prefix` what the view puts
  // before every page (the zoom rule). `done` runs once on the main thread: with the HTML that
  // replaces the page, or with nothing when no plug-in answered within the render limit.
  virtual void render(const QString& display, const QString& prefix, const ShownMessage& message,
                      std::function<void(std::optional<QString>)> done) = 0;
};

// No plug-in renders: the display HTML is shown as it is.
class NoRenderPlugins : public RenderPluginPort {
 public:
  bool rendersMessages() const override { return false; }
  void render(const QString&, const QString&, const ShownMessage&, std::function<void(std::optional<QString>)> done) override {
    if (done) done(std::nullopt);
  }
};

// The address store's two image-permission maps, keyed by the normalised sender address, and the
// session's answers for messages read from files, each keyed by its message alone.
class RemoteImagePermissions {
 public:
  virtual ~RemoteImagePermissions() = default;
  virtual bool CanLoadImageForMail(const QString& address) const = 0;
  virtual int StatusOfLoadImageTempForMail(const QString& address) const = 0;  // 0 none, 1 never, 2 load
  virtual void ChangeLoadImagesStatusTempForMail(const QString& address, int status) = 0;
  virtual void ChangeLoadImagesForMail(const QString& address, bool permit) = 0;
  virtual int StatusOfLoadImageTempForMessage(qint64 account, qint64 row) const = 0;
  virtual void ChangeLoadImagesStatusTempForMessage(qint64 account, qint64 row, int status) = 0;
};

struct ReaderSettings {
  bool autoLoadImage = true;  // PrefAutoLoadImage
  float zoom = 1.0f;          // PrefZoom, single precision as stored
  bool inlineQuote = false;   // PrefUseInlineQuote
  int dataDetector = 0;       // PrefUseDataDetector: 0 links, dates, phones; 1 links, dates; 2 links; 3 none
};

// The message's height record for its row.
struct MessageHeightEvent {
  QRectF rect;  // x, y, the row's width, the content height
  qint64 row = 0;
  ShownMessage message;
};

// The conversation cell and controller around one message view.
class MessageViewHost {
 public:
  virtual ~MessageViewHost() = default;
  virtual void webviewLoading(MessageWebView*) {}
  virtual void webviewLoaded(MessageWebView*, const MessageHeightEvent&) {}
  // "BODY_WEBVIEW_LOADED": the load ended while remote images are not loaded automatically.
  virtual void bodyWebviewLoaded(MessageWebView*) {}
  virtual bool spamFolderSelected() const { return false; }
  virtual void selectRow(qint64 /*row*/) {}
  // The controller's expand:; false when it has none.
  virtual bool expand(qint64 /*row*/, const ShownMessage&) { return false; }
  virtual void openUrl(const QUrl&) {}
  // "webviewurl": the link or image under the pointer, empty over anything else.
  virtual void hoveredUrl(const QUrl&) {}
  // The calendar and task items for a date or a text; the caller owns nothing it returns.
  virtual QList<QAction*> menuItemsFor(const QVariant& /*object*/, const ShownMessage&) { return {}; }
  virtual void saveImage(const QString& /*path*/, const QString& /*proposedName*/) {}
  virtual void showInFinder(const QString& /*path*/) {}
};

}  // namespace skylark
