// The one native object our page script reaches, through a web channel bound to the isolated
// world only. Its slots are notices: each checks the page's load generation, caps and parses what
// it gets, and only re-emits it as a typed signal. None of them touches files, mail or accounts.
#pragma once

#include <QObject>
#include <QUrl>

#include <optional>

namespace skylark {

class MessagePageBridge : public QObject {
  Q_OBJECT
  // The load this bridge serves, which the page script takes when it connects (a page taking
  // another load keeps the script it was made with).
  Q_PROPERTY(double generation READ generationValue NOTIFY stateChanged)
  Q_PROPERTY(QString nonce READ nonce NOTIFY stateChanged)
  // The document of that load: another document of the page (one it left) takes no state.
  Q_PROPERTY(QString url READ url NOTIFY stateChanged)
 public:
  static constexpr int kMaxUrlLength = 8192;
  static constexpr double kMaxHeight = 1000000;

  MessagePageBridge(quint64 generation, QString nonce, QString url = {}, QObject* parent = nullptr);
  quint64 generation() const { return generation_; }
  double generationValue() const { return double(generation_); }
  const QString& nonce() const { return nonce_; }
  const QString& url() const { return url_; }
  // The page's next load, of `url`: notices carrying another generation are dropped from now on.
  void begin(quint64 generation, QString nonce, QString url);
  int dropped() const { return dropped_; }

 public slots:
  void ready(double gen, double height, bool remoteImages);
  void height(double gen, double height);
  // The document and everything it loads are in (its window's load event).
  void loaded(double gen);
  // The document's first frame is being drawn.
  void drawn(double gen);
  void linkActivated(double gen, const QString& url, bool inside, const QString& nonce);
  void hovered(double gen, const QString& url);
  // The user pasted into an editable page; the page took nothing itself.
  void pasteRequested(double gen, bool plainOnly);

 signals:
  void stateChanged();
  void pageReady(double height, bool remoteImages);
  void heightChanged(double height);
  void documentLoaded();
  void firstFrameDrawn();
  // `internal`: the anchor carried this page's nonce, so our own code made it.
  void linkClicked(const QUrl& url, bool inside, bool internal);
  void urlHovered(const QUrl& url);
  void pasteWanted(bool plainOnly);

 private:
  bool current(double gen);
  static double clampHeight(double h);
  std::optional<QUrl> parse(const QString& text);

  quint64 generation_;
  QString nonce_;
  QString url_;
  int dropped_ = 0;
};

}  // namespace skylark
