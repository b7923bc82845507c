// The Pro XL row theme: Pro's layout with its own values (see ProTheme.cpp).
#include "ui/list/rows/ProTheme.h"

namespace skylark::rows {

RowLayout layoutProXL(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  return detail::layoutProFamily(c, ctx, size, sizes, true);
}

}  // namespace skylark::rows
