// A row theme's layout as data: the elements of one row in paint order with their frames and
// texts, and the frames the theme gives the row's buttons. One layout serves the painting and the
// hit testing, so what is drawn is what a click finds.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "ui/list/rows/RowStyle.h"

namespace skylark {

class KFont;

enum class RowPart : quint8 {
  background,
  bottomLine,
  topLine,
  chip,
  chipText,
  stateWord,
  senderLight,
  triangle,
  sender,
  accountPicture,
  badge,
  badgeText,
  attachment,
  subject,
  date,
  excerpt,
  replyMark,
  forwardMark,
  avatar,
  sendTrack,
  sendBar,
  memo,
  accountBar,
  veil,
  priorityLine,
  // The parts of the card, tab and dark themes.
  ground,
  backing,
  selectionFrame,
  tab,
  tabLabel,
  card,
  subjectLight,
  excerptLight,
  importantMark,
  unreadMark,
  providerPicture,
  avatarFrame,
  sendWord,
  priorityStrip,
  // Not drawn by the theme, but found by the hit test: the row's buttons.
  starButton,
  unreadButton,
  flagButton,
  importantButton,
  menuButton,
  crossButton,
  cancelButton,
};
QString rowPartName(RowPart part);

struct RowItem {
  RowPart part;
  QRectF frame;
  QString text;  // texts only
  int index = -1;  // a chip's folder
  QColor color = QColor();  // where the layout picks it: a tab's, a corner's or a word's colour
  RowStyle style = {};  // how it is drawn, where its theme gives that as data
};

// The buttons a theme moves; unset ones keep their frame.
struct RowButtonFrames {
  std::optional<QRectF> db, cr, cancelSend, star, unread, flag, important;
};

struct RowLayout {
  double width = 0, height = 0;
  std::vector<RowItem> items;  // paint order
  RowButtonFrames buttons;
  // The measured values the elements share.
  double stateWidth = 0, senderWidth = 0;
  int badgeAllowance = 0;

  const RowItem* find(RowPart part) const;
};

// The text fonts of the row elements, made once each: one cached size per element kind.
struct RowFonts {
  static const RowFonts& shared(qint64 osVersion = 3);
  const KFont& chip;
  const KFont& line;  // the state word, the sender and the excerpt
  const KFont& badge;
  const KFont& subject;
  const KFont& subjectBold;
  const KFont& date;
  const KFont& veilWords;
};

}  // namespace skylark
