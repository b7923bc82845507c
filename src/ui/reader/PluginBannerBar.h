// The plug-ins' banners above a message body: one line each, the plug-in's name in bold and then
// its text, shortened at the bar's end. Drawn by the program from plain text.
#pragma once

#include <QList>

#include "platform/ui/KView.h"
#include "ui/reader/ReaderPorts.h"

namespace skylark {

class PluginBannerBar : public KView {
  Q_OBJECT
 public:
  static constexpr double kLineHeight = 28;
  static constexpr int kMaxLines = 4;

  explicit PluginBannerBar(const QRectF& frame);

  // The bar's height for that many banners (at most kMaxLines are drawn).
  static double heightFor(qsizetype banners);
  void setBanners(QList<MessageBanner> banners);
  const QList<MessageBanner>& banners() const { return banners_; }
  // The line as drawn: "NAME: TEXT", shortened to the width.
  QString lineText(int index) const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  QList<MessageBanner> banners_;
};

}  // namespace skylark
