// The window bar's geometry as pure functions: where its buttons go against the pane widths, where
// the folder title fits, where the quick-filter bar sits and whether the list column is wide enough
// for it. The bar view applies them; tests check every layout case through them.
#pragma once

#include <QRectF>

namespace skylark {

struct BarGeometry {
  static constexpr double kHeight = 38;  // H
  static constexpr double kFilterWidth = 140;
  static constexpr double kTitleY = 11;
  // The search field keeps this gap after Mark As Spam and is hidden when narrower than the least
  // width.
  static constexpr double kSearchGap = 12, kSearchMinWidth = 80;
  static constexpr double kTitleGap = 2;
  // The frames the controls are made with; a control that "keeps its own frame" keeps y and size.
  static constexpr QRectF kPickerFrame{75, 9, 20, 20};
  static constexpr QRectF kRefreshFrame{70, 9, 20, 20};
  static constexpr QRectF kReplyFrame{40, 8, 20, 20};
};

struct BarLayoutInput {
  double f1 = 0, f2 = 0;  // the message-list column's edges in bar coordinates
  double width = 0;       // the bar's width
  bool useFolderView = true, accountBar = true, useBodyView = true;
  bool fullScreen = false;
  qint64 osVersion = 3;
};

struct BarLayoutResult {
  QRectF picker, refresh, newMessage, reply, archive, trash, spam, search;
  bool pickerHidden = true, searchHidden = false;
  // The Refresh image is tinted black (the folder column hidden, account bar shown).
  bool refreshBlack = false;
  bool operator==(const BarLayoutResult&) const = default;
};

BarLayoutResult BarLayout(const BarLayoutInput& in);

// The column's edges from the split's x and the list pane's frame in the split.
inline double BarColumnLeft(double splitX, const QRectF& pane) { return splitX + pane.x(); }
inline double BarColumnRight(double splitX, const QRectF& pane) { return splitX + pane.x() + pane.width() - 1; }

// The folder title's frame for a text `textWidth` wide, centred over the column; the zero
// rectangle (hidden) when it would come within 2 points of New Message or of Reply.
QRectF BarTitleFrame(double textWidth, double f1, double f2, double newMessageRight, double replyLeft);
// "[Hidden] - " before a hidden folder's name; the count in brackets when above 0.
QString BarTitleText(const QString& name, qint64 count, bool hidden);

// The quick-filter bar's width test: 250 points with the folder column, 300 without it but with
// the reading pane, 460 with neither.
bool BarCanShowFilter(double f1, double f2, bool useFolderView, bool useBodyView);
// Its frame centred over the column: at y = 0 while the setting keeps it shown, else at `currentY`.
QRectF BarFilterFrame(double f1, double f2, bool settingOn, double currentY);

}  // namespace skylark
