// Every argument comes from a page that shows mail: checked before anything sees it.
#include "platform/web/MessagePageBridge.h"

#include <cmath>

namespace skylark {

MessagePageBridge::MessagePageBridge(quint64 generation, QString nonce, QString url, QObject* parent)
    : QObject(parent), generation_(generation), nonce_(std::move(nonce)), url_(std::move(url)) {}

// All three values are replaced before the one signal goes out, so a listener that reads them back
// never sees the nonce of one load beside the URL of another.
void MessagePageBridge::begin(quint64 generation, QString nonce, QString url) {
  generation_ = generation;
  nonce_ = std::move(nonce);
  url_ = std::move(url);
  emit stateChanged();
}

// Counts each mismatch in dropped_. Comparing back as a double refuses fractions: for generation
// 3, a gen of 3.5 truncates to 3, but 3.0 is not 3.5.
bool MessagePageBridge::current(double gen) {
  if (std::isfinite(gen) && gen >= 0 && quint64(gen) == generation_ && double(generation_) == gen) return true;
  ++dropped_;
  return false;
}

double MessagePageBridge::clampHeight(double h) {
  // NaN, infinities and negatives become 0. The rest rounds half up, so 120.5 gives 121, and
  // 2000000 is cut to 1000000.
  if (!std::isfinite(h) || h < 0) return 0;
  return std::min(std::floor(h + 0.5), kMaxHeight);
}

std::optional<QUrl> MessagePageBridge::parse(const QString& text) {
  if (text.size() > kMaxUrlLength) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

void MessagePageBridge::ready(double gen, double h, bool remoteImages) {
  if (current(gen)) emit pageReady(clampHeight(h), remoteImages);
}

void MessagePageBridge::height(double gen, double h) {
  if (current(gen)) emit heightChanged(clampHeight(h));
}

void MessagePageBridge::loaded(double gen) {
  if (current(gen)) emit documentLoaded();
}

void MessagePageBridge::drawn(double gen) {
  if (current(gen)) emit firstFrameDrawn();
}

void MessagePageBridge::linkActivated(double gen, const QString& url, bool inside, const QString& nonce) {
  if (!current(gen)) return;
  const auto parsed = parse(url);
  if (!parsed) {
    ++dropped_;
    return;
  }
  // Without the isEmpty test, a link with no nonce would count as internal whenever the bridge's
  // own nonce is empty.
  emit linkClicked(*parsed, inside, !nonce.isEmpty() && nonce == nonce_);
}

void MessagePageBridge::pasteRequested(double gen, bool plainOnly) {
  if (current(gen)) emit pasteWanted(plainOnly);
}

void MessagePageBridge::hovered(double gen, const QString& url) {
  if (!current(gen)) return;
  // Handled before parse, which refuses empty text as invalid. Other text that fails to parse is
  // ignored here and, unlike in linkActivated, not counted.
  if (url.isEmpty()) {
    emit urlHovered(QUrl());
    return;
  }
  if (const auto parsed = parse(url)) emit urlHovered(*parsed);
}

}  // namespace skylark
