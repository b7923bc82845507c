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
 public:
  static constexpr int kMaxUrlLength = 8192;
  static constexpr double kMaxHeight = 1000000;

  MessagePageBridge(quint64 generation, QString nonce, QObject* parent = nullptr);
  quint64 generation() const { return generation_; }
  int dropped() const { return dropped_; }

 public slots:
  void ready(double gen, double height, bool remoteImages);
  void height(double gen, double height);
  void linkActivated(double gen, const QString& url, bool inside, const QString& nonce);
  void hovered(double gen, const QString& url);

 signals:
  void pageReady(double height, bool remoteImages);
  void heightChanged(double height);
  // `internal`: the anchor carried this page's nonce, so our own code made it.
  void linkClicked(const QUrl& url, bool inside, bool internal);
  void urlHovered(const QUrl& url);

 private:
  bool current(double gen);
  static double clampHeight(double h);
  std::optional<QUrl> parse(const QString& text);

  const quint64 generation_;
  const QString nonce_;
  int dropped_ = 0;
};

}  // namespace skylark
