// The theme pop-up's list items: sample row and name.
#include "settings/prefs/ThemeSampleDelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace skylark {

void ThemeSampleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QImage sample = index.data(kSampleRole).value<QImage>();
  // Items without a sample get the standard drawing, and sizeHint() makes the same choice so that
  // size and drawing agree.
  if (sample.isNull()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) painter->fillRect(option.rect, option.palette.highlight());
  // Logical size, so a 600 by 190 pixel image with ratio 2 is drawn as 300 by 95.
  const QSizeF size = sample.deviceIndependentSize();
  const QRectF target(option.rect.x() + kPadding, option.rect.y() + kPadding, size.width(), size.height());
  painter->drawImage(target, sample);
  painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
  // With the item at x 0 and a 300-point sample, the picture spans 6 to 306 and the name 318 to
  // 438.
  const QRect name(int(target.right()) + kPadding * 2, option.rect.y(), kNameWidth, option.rect.height());
  painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QSize ThemeSampleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QImage sample = index.data(kSampleRole).value<QImage>();
  if (sample.isNull()) return QStyledItemDelegate::sizeHint(option, index);
  const QSizeF size = sample.deviceIndependentSize();
  // Four paddings cover the left margin, the double gap and the right margin: a 300 by 95 sample
  // gives 444 by 107.
  return QSize(int(size.width()) + kPadding * 4 + kNameWidth, int(size.height()) + kPadding * 2);
}

}  // namespace skylark
