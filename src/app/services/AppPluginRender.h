// The render plug-ins behind the message view: the one enabled plug-in holding the unique render
// hook makes the page from the display HTML, then every enabled stacking renderer changes it in
// the plug-ins' order. Asked after the message is shown; an answer later than the render limit is
// cut off, so a slow renderer leaves the page as the others made it and holds up nothing. The same
// port asks every enabled plug-in with the view hook for banners to show above the message.
#pragma once

#include <QCborMap>
#include <QCborValue>

#include <memory>

#include "ui/reader/ReaderPorts.h"

namespace skylark {

class SLPluginManager;

class PluginMessageRender final : public RenderPluginPort {
 public:
  static constexpr int kRenderLimitMs = 2000;

  static constexpr int kCryptoLimitMs = 2000;
  static constexpr int kDecryptLimitMs = 10000;
  static constexpr qsizetype kMaxDecryptedBytes = 64 * 1024 * 1024;

  explicit PluginMessageRender(std::weak_ptr<SLPluginManager> manager, int limitMs = kRenderLimitMs,
                               int cryptoLimitMs = kCryptoLimitMs, int decryptLimitMs = kDecryptLimitMs);

  static constexpr int kMaxPartsToRemove = 32;

  // Whether enabled plug-ins tell encrypted messages and decrypt them or verify their signatures.
  bool decryptsMessages() const override;
  // Main thread. Every plug-in with the crypto hook is asked at once (the source as the payload);
  // the first answer above 0 in the plug-ins' order is the state. Then the decrypting plug-ins in
  // turn, all within the decrypt limit; a failing, declining or late one leaves the source as it was.
  // Then, for a message the state marks, every verifying plug-in at once with the message as the
  // decryptions left it, within the crypto limit: the first answer in the plug-ins' order whose
  // "signatureVerify" is 1 or 2 tells the signature (2 with "mimetoRemove", the MIME types of the
  // parts to leave out of the body); other values are passed over. A verified message's banners
  // begin with a line of the plug-in that verified it.
  void decrypt(const ShownMessage& message, const QByteArray& source, std::function<void()> decrypting,
               std::function<void(Decryption)> done) override;

  bool rendersMessages() const override;
  // Main thread. A failing or declining plug-in is passed over: the page is the others' work.
  void render(const QString& display, const QString& prefix, const ShownMessage& message,
              std::function<void(std::optional<QString>)> done) override;

  static constexpr int kBannerLimitMs = 1000;
  static constexpr int kBannersPerPlugin = 2;
  static constexpr int kBannerTextChars = 200;

  bool showsBanners() const override;
  // Main thread. The plug-ins are asked together; those that answer within the limit give their
  // lines in the plug-ins' order, a failing, declining or late one none. The banners of a message
  // whose signature is still being looked at come once that look is over.
  void banners(const ShownMessage& message, std::function<void(QList<MessageBanner>)> done) override;
  // A plug-in's answer read as banners: a map {"text", "tone"} or a list of them; anything else
  // gives none. The text becomes one line of at most kBannerTextChars (controls and line breaks
  // gone, spaces run together); an unknown tone is a note.
  static QList<MessageBanner> bannersFrom(const QString& plugin, const QCborValue& answer);

  // What a renderer is given of the message shown: account, row id, revision, sender address.
  static QCborMap snapshotOf(const ShownMessage& message);

  // Main thread. A new composer's first body: the one enabled plug-in with the unique composer
  // hook makes it, then every enabled plug-in with the stacking one changes it in the plug-ins'
  // order, all within the render limit. `done` gets the body when a plug-in changed it, else
  // nothing (at once when no plug-in has either hook). The plug-ins are given the composer's type
  // and the body's HTML, nothing of the window.
  static void renderComposer(const std::weak_ptr<SLPluginManager>& manager, qint64 type, const QString& html,
                             std::function<void(std::optional<QString>)> done, int limitMs = kRenderLimitMs);

 private:
  struct Signatures;
  std::weak_ptr<SLPluginManager> manager_;
  std::shared_ptr<Signatures> signatures_;
  int limitMs_;
  int cryptoLimitMs_;
  int decryptLimitMs_;
};

}  // namespace skylark
