// A colour well: a swatch that shows one colour; a click opens the colour chooser without
// blocking the window, and the colour chosen there becomes the well's.
#pragma once

#include <QColor>
#include <QPointer>

#include <functional>

#include "platform/ui/KView.h"

class QColorDialog;

namespace skylark {

class KColorWell : public KView {
 public:
  explicit KColorWell(const QRectF& frame, QWidget* parent = nullptr);
  ~KColorWell() override;

  QColor color() const { return color_; }
  void setColor(const QColor& color);  // sends no change
  // Called after the user chose a colour.
  void setChangeHandler(std::function<void(KColorWell*)> handler) { changed_ = std::move(handler); }
  // Opens the chooser (a click does the same); answers at once.
  void activate();
  // The open chooser, if any.
  QColorDialog* chooser() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor color_ = QColor(255, 0, 0);
  QPointer<QColorDialog> chooser_;
  std::function<void(KColorWell*)> changed_;
};

}  // namespace skylark
