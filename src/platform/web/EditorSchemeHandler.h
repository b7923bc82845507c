// Serves the editor's own scheme: each editor's document only under the token it was issued with,
// and the draft's inline images only as regular files under that editor's image folder. The
// document goes in two steps: the user's part and the signature at once, the quote when the page
// has drawn them (release) or after a limit, so a long reply takes keys before its quote is
// parsed. A signature image is asked of the editor whose host it is under, which answers the
// checked picture later. Nothing else answers; unknown URLs get 404. Main thread.
//   skylark-edit://e<n>/doc?t=<token>             the document of editor n
//   skylark-edit://e<n>/img/<stored name>?v=<k>   an inline image of that editor's draft
//   skylark-edit://e<n>/sig/<guid>/<name>         the signature image "skylark-sig://s/<guid>/<name>"
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

namespace skylark {

inline constexpr char kEditScheme[] = "skylark-edit";
// The addresses signature HTML names its images by (the accounts' signature lists make them),
// and the path an editor's page names them by instead, relative to its document.
inline constexpr char kSignatureImagePrefix[] = "skylark-sig://s/";
inline constexpr char kServedSignaturePath[] = "/sig/";

class HeldBodyReply;

struct EditorDocument {
  QByteArray html;        // UTF-8, after the pre-pass
  qsizetype firstPart = -1;  // bytes served before the release; -1 for all of it
  QString imageDir;       // the draft's inline images; empty for none
  // Answers a signature image address with the picture's type and bytes, later, on the main
  // thread; empty bytes when the address names no usable picture. None: no signature images.
  using ImageAnswer = std::function<void(const QByteArray& type, const QByteArray& bytes)>;
  std::function<void(const QString& url, ImageAnswer done)> signatureImage;
};

class EditorSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // The longest the quote waits for the page's first frame.
  static constexpr int kHoldLimitMs = 250;
  void setHoldLimitMs(int ms) { holdLimitMs_ = ms; }

  explicit EditorSchemeHandler(QObject* parent = nullptr);

  // The document one editor may load, under its token; the URL to load it by. Each registration
  // names its own host, so two editors never share an origin.
  QUrl registerDocument(const QString& token, EditorDocument document);
  // A host no registration has named yet, for one editor's page alone: its documents may follow
  // each other under it (a page warmed on a blank document, then given the real one).
  QString reserveHost();
  QUrl registerDocument(const QString& token, EditorDocument document, const QString& host);
  void unregisterDocument(const QString& token);
  // The held rest of the document under `token`, now (its first part is drawn).
  void release(const QString& token);
  int documentCount() const { return int(documents_.size()); }

  // The stored name's URL for an editor's inline image (`host` from its document URL).
  static QUrl imageUrl(const QUrl& documentUrl, const QString& storedName, int version);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  int served() const { return served_; }
  // Documents served in two steps, and how many of them the page released before the limit.
  int heldDocuments() const { return held_; }
  int releasedByPage() const { return releasedByPage_; }
  int refused() const { return refused_; }

 private:
  void serveSignatureImage(QWebEngineUrlRequestJob* job, const QString& host, const QString& rest);

  struct Entry {
    QString host;
    EditorDocument document;
  };
  QHash<QString, Entry> documents_;
  QHash<QString, QPointer<HeldBodyReply>> holding_;
  int holdLimitMs_ = kHoldLimitMs;
  quint64 hosts_ = 0;
  int held_ = 0;
  int releasedByPage_ = 0;
  int served_ = 0;
  int refused_ = 0;
};

}  // namespace skylark
