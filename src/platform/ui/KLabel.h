// A view showing one text cell: the label of tooltips and pop-ups, sized to fit its text.
#pragma once

#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"

namespace skylark {

class KLabel : public KView {
 public:
  explicit KLabel(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

  KTextCell& textCell() { return cell_; }
  const KTextCell& textCell() const { return cell_; }
  QString stringValue() const { return cell_.stringValue(); }
  void setStringValue(const QString& text);
  void setFont(const KFont& font);
  void setTextColor(const QColor& color);

  // The size the text needs on one line (plus the cell's insets), the origin kept.
  void sizeToFit();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  KTextCell cell_;
};

}  // namespace skylark
