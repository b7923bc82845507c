// The empty list.
#include "ui/list/view/ListEmptyState.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("MessagesTableView", text); }
}  // namespace

QString emptyStateText(const EmptyStateInputs& in) {
  QString text = tr("No Messages To Display");
  if (in.folderCode == 1 && !(in.searching || in.filtering)) text = QStringLiteral("Inbox Zero");
  else if (in.searching && in.tempSearching) text = tr("Searching");
  else if (in.searching || in.filtering) text = tr("No Message Found");
  else {
    switch (in.folderCode) {
      case 52: text = tr("No Sending Messages"); break;
      case 51: text = tr("No Local Drafts"); break;
      case 57: text = tr("No Local Sent"); break;
      case 55: text = tr("No Message Found"); break;
      case 4: text = tr("No Drafts"); break;
      case 101: text = tr("No Muted Conversations"); break;
      default: break;
    }
  }
  if (in.quickFilterOn) text = tr("No Message For This Filter");
  if (!in.started) text = tr("Loading Messages");
  return text;
}

void paintEmptyState(KCanvas& canvas, QSizeF table, QSizeF pane, const QString& text, const KImage& picture,
                     qint64 theme) {
  const bool night = theme == 11;
  const QColor top = night ? KColor::calibratedHSB(0.57f, 0.18f, 0.16f, 1) : KColor::calibratedHSB(0.5833f, 0, 1, 1);
  const QColor bottom = night ? KColor::calibratedHSB(0.57f, 0.18f, 0.26f, 1) : KColor::calibratedHSB(0.5833f, 0, 0.97f, 1);
  // Qt's raster engine hands a blended fill taller than 96 pixel rows to its thread pool and waits
  // for it: on a busy machine that wait was most of the list's first frame. The one gradient is
  // painted in bands of 40 points (80 pixel rows at twice the pixels), each clipped from it, which
  // leaves the same pixels.
  const KPath whole = KPath::rect(QRectF(QPointF(0, 0), table));
  constexpr double kBand = 40;
  for (double y = 0; y < table.height(); y += kBand) {
    canvas.save();
    canvas.clip(KPath::rect(QRectF(0, y, table.width(), std::min(kBand, table.height() - y))));
    canvas.drawGradient(whole, {{top, 0}, {bottom, 1}}, 90);
    canvas.restore();
  }
  const double W = pane.width(), H = pane.height();
  KTextCell cell(text, KFont::forSystemVersion(QStringLiteral("helvetica neue light"), 17, 17, false, 3),
                 KColor::deviceHSB(0.5833f, 0.02f, 1, 1));
  cell.setAlignment(KTextCell::Alignment::centre);
  cell.setDrawsBackground(false);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(0, H / 2 - 40 + 1, W, 80));
  cell.setTextColor(KColor::deviceHSB(0.5833f, 0.02f, 0.7f, 1));
  canvas.drawText(cell, QRectF(0, H / 2 - 40, W, 80));
  if (!picture.isNull()) {
    KImage sized = picture;
    sized.setSize(QSizeF(44, 44));
    canvas.drawImage(sized, QRectF(std::ceil(W / 2) - 22, std::ceil(H / 2 - 95), 44, 44), QRectF(),
                     KCompositing::plusDarker, 0.7, true);
  }
}

}  // namespace skylark
