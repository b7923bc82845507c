// The window bar's layout rules.
#include "ui/main/BarLayout.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>

namespace skylark {

namespace {

QRectF at(const QRectF& frame, double x) { return QRectF(x, frame.y(), frame.width(), frame.height()); }

// Rounds the origin down to whole points and keeps each side at 1 or more, so a laid-out frame is
// never mistaken for the zero rectangle that means hidden.
QRectF floored(double x, double y, double w, double h) {
  return QRectF(std::floor(x), std::floor(y), std::max(1.0, std::floor(w)), std::max(1.0, std::floor(h)));
}

}  // namespace

BarLayoutResult BarLayout(const BarLayoutInput& in) {
  BarLayoutResult r;
  const QRectF& reply = BarGeometry::kReplyFrame;
  const QRectF& refresh = BarGeometry::kRefreshFrame;
  // Left group: Refresh keeps its own frame, New Message takes the Reply frame.
  if (!in.useFolderView && !in.accountBar) {
    // The one case that shows the picker; the others leave pickerHidden true. Windowed, the three
    // start at 75, 106 and 136; in full screen at 7, 38 and 68.
    const double x = in.fullScreen ? 7 : 75;
    r.pickerHidden = false;
    r.picker = at(BarGeometry::kPickerFrame, x);
    r.refresh = at(refresh, x + 31);
    r.newMessage = at(reply, x + 61);
  } else if (!in.useFolderView) {
    const bool current = in.osVersion >= 3;
    r.picker = BarGeometry::kPickerFrame;
    r.refresh = at(refresh, current ? 88 : 75);
    r.newMessage = at(reply, current ? 120 : 105);
    r.refreshBlack = current;
  } else {
    r.picker = BarGeometry::kPickerFrame;
    // Both follow the column's left edge: with f1 = 200 Refresh covers 170 to 190, just outside
    // the column, and New Message 214 to 234, inside it.
    r.refresh = at(refresh, in.f1 - 30);
    r.newMessage = at(reply, in.f1 + 14);
  }
  // Right group, every button on the Reply frame.
  if (in.useBodyView) {
    // Reply stays inside the column and the other three stand over the reading pane: f2 = 500
    // gives 466, 522, 554 and 581.
    r.reply = at(reply, in.f2 - 34);
    r.archive = at(reply, in.f2 + 22);
    r.trash = at(reply, in.f2 + 54);
    r.spam = at(reply, in.f2 + 81);
  } else {
    // Without a reading pane all four sit inside the column's right edge: f2 = 500 gives 364, 399,
    // 434 and 463, each 18 less below version 3.
    const double shift = in.osVersion >= 3 ? 0 : 18;
    r.reply = at(reply, in.f2 - 136 - shift);
    r.archive = at(reply, in.f2 - 101 - shift);
    r.trash = at(reply, in.f2 - 66 - shift);
    r.spam = at(reply, in.f2 - 37 - shift);
  }
  r.searchHidden = !in.useBodyView;
  r.search = in.osVersion > 2 ? QRectF(in.width - 290, 6, 270, 25) : QRectF(in.width - 290, 4, 250, 30);
  // Over a narrow reading pane the field gives way to the message buttons: it starts after Mark As
  // Spam, keeps its right edge, and goes when too little is left.
  if (in.useBodyView) {
    // In a bar 1000 wide with f2 = 700, Spam ends at 801, so the field runs from 813 to 980. With
    // f2 = 800 only 67 points are left and it is hidden.
    const double left = r.spam.right() + BarGeometry::kSearchGap;
    if (r.search.x() < left) {
      r.search.setLeft(left);
      if (r.search.width() < BarGeometry::kSearchMinWidth) r.searchHidden = true;
    }
  }
  return r;
}

QRectF BarTitleFrame(double textWidth, double f1, double f2, double newMessageRight, double replyLeft) {
  const double x = f1 + ((f2 - f1) - textWidth) / 2;
  // Both comparisons are strict, so a gap of exactly kTitleGap does not fit. They use x before it
  // is rounded down.
  const bool fits = replyLeft > x + textWidth + BarGeometry::kTitleGap && x > newMessageRight + BarGeometry::kTitleGap;
  if (!fits) return QRectF();
  return floored(x, BarGeometry::kTitleY, textWidth, BarGeometry::kHeight);
}

QString BarTitleText(const QString& name, qint64 count, bool hidden) {
  const QString prefix = hidden ? QCoreApplication::translate("BarView", "[Hidden] - ") : QString();
  if (count > 0) return QStringLiteral("%1%2 (%3)").arg(prefix, name).arg(count);
  return prefix + name;
}

bool BarCanShowFilter(double f1, double f2, bool useFolderView, bool useBodyView) {
  // The folder column decides first, whatever the reading pane does. A column exactly as wide as
  // required passes.
  const double required = useFolderView ? 250 : (useBodyView ? 300 : 460);
  return f2 - f1 >= required;
}

QRectF BarFilterFrame(double f1, double f2, bool settingOn, double currentY) {
  const double x = f1 + ((f2 - f1) - BarGeometry::kFilterWidth) / 2;
  return floored(x, settingOn ? 0 : currentY, BarGeometry::kFilterWidth, BarGeometry::kHeight);
}

}  // namespace skylark
