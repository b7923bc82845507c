// How the theme pop-up's open list draws an item: the theme's sample row with its name beside
// it. The closed button shows the name alone, so a row's picture never squeezes the title.
#pragma once

#include <QStyledItemDelegate>

namespace skylark {

class ThemeSampleDelegate : public QStyledItemDelegate {
 public:
  // The item data role that carries an item's sample row (a QImage).
  static constexpr int kSampleRole = Qt::UserRole + 71;
  static constexpr int kPadding = 6, kNameWidth = 120;
  // An item's width: the 300-point sample, the name and their margins.
  static constexpr int kItemWidth = 300 + kPadding * 4 + kNameWidth;
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace skylark
