// The Today window: its header over the rows view, and the pictures the rows draw.
#include "TodayWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace skylark {

namespace {

QColor badgeColor(const QString& text) {
  static const QColor colors[] = {QColor(0x3b, 0x82, 0xc4), QColor(0x4f, 0x9d, 0x69), QColor(0xc2, 0x6a, 0x3a),
                                  QColor(0x8e, 0x5a, 0xb8), QColor(0xb8, 0x4a, 0x62), QColor(0x3a, 0x9a, 0x9c)};
  return colors[qHash(text) % (sizeof colors / sizeof colors[0])];
}

// The picture of an avatar as the program wrote it (Base64 in lines): PNG, JPEG, GIF or WebP told by its first
// bytes (other data is not handed to every image reader in turn), at most 1,024 pixels a side,
// read at the size it is drawn. Null for anything else: the row draws the initial.
QImage avatarPicture(const QString& base64, int pixels) {
  constexpr qsizetype kMaxBase64 = 4 << 20;
  constexpr int kMaxSide = 1024;
  if (base64.isEmpty() || base64.size() > kMaxBase64) return {};
  // The writer breaks the text into lines: whatever is outside the alphabet is passed over.
  QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
  const char* format = nullptr;
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) format = "png";
  else if (bytes.startsWith("\xff\xd8\xff")) format = "jpeg";
  else if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) format = "gif";
  else if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") format = "webp";
  if (!format) return {};
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, format);
  const QSize side = reader.size();
  if (!side.isValid() || side.width() > kMaxSide || side.height() > kMaxSide) return {};
  reader.setScaledSize(QSize(pixels, pixels));
  return reader.read();
}

}  // namespace

QIcon TodayWindow::glyph(Glyph kind, const QColor& color) {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
      case Glyph::Reply: {
        // An arrow that turns back to the left.
        QPainterPath path;
        path.moveTo(14, 13);
        path.cubicTo(14, 8, 11, 6, 6, 6);
        path.lineTo(2.5, 6);
        p.drawPath(path);
        p.drawLine(QPointF(2.5, 6), QPointF(6, 2.5));
        p.drawLine(QPointF(2.5, 6), QPointF(6, 9.5));
        break;
      }
      case Glyph::Archive: {
        // A box with its lid lifted and an arrow going in: the message is put away.
        p.drawRoundedRect(QRectF(1.5, 2, 13, 3), 0.8, 0.8);
        QPainterPath body;
        body.moveTo(2.8, 5);
        body.lineTo(2.8, 14);
        body.lineTo(13.2, 14);
        body.lineTo(13.2, 5);
        p.drawPath(body);
        p.drawLine(QPointF(8, 6.8), QPointF(8, 11.6));
        p.drawLine(QPointF(5.8, 9.6), QPointF(8, 11.8));
        p.drawLine(QPointF(10.2, 9.6), QPointF(8, 11.8));
        break;
      }
      case Glyph::Delete: {
        // A bin with its lid and handle.
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
        p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
        p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
        QPainterPath bin;
        bin.moveTo(3.5, 4);
        bin.lineTo(4.5, 14.5);
        bin.lineTo(11.5, 14.5);
        bin.lineTo(12.5, 4);
        p.drawPath(bin);
        p.drawLine(QPointF(6.5, 6.5), QPointF(6.8, 12.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(9.2, 12.5));
        break;
      }
    }
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QPixmap TodayWindow::avatar(const ExtensionMessage& message, int size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap out(int(size * ratio), int(size * ratio));
  out.setDevicePixelRatio(ratio);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size, size));
  const QImage picture = avatarPicture(message.avatar, int(size * ratio));
  if (!picture.isNull()) {
    p.setClipPath(circle);
    p.drawImage(QRectF(0, 0, size, size), picture);
    return out;
  }
  const QString name = message.from.trimmed();
  p.fillPath(circle, badgeColor(name));
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPixelSize(size * 4 / 9);
  p.setFont(font);
  p.setPen(Qt::white);
  const QString initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
  return out;
}

TodayWindow::TodayWindow(TodayList* list, QWidget* parent) : QWidget(parent), list_(list) {
  setWindowTitle(tr("Skylark Today"));
  setMinimumWidth(320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  header_ = new QButtonGroup(this);
  header_->setExclusive(true);
  const std::pair<qint64, QString> choices[] = {{TodayList::kInbox, tr("Inbox")}, {TodayList::kToDo, tr("To Do")},
                                                {TodayList::kMemo, tr("Memo")}};
  for (const auto& [code, title] : choices) {
    auto* b = new QToolButton(this);
    b->setText(title);
    b->setCheckable(true);
    b->setAccessibleName(title);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header_->addButton(b, int(code));
    header->addWidget(b);
  }
  connect(header_, &QButtonGroup::idClicked, this, [this](int code) {
    list_->setSegment(code);
    if (segmentChosen) segmentChosen(code);
  });
  layout->addLayout(header);

  rowsView_ = new TodayRowsView(list_, this);
  layout->addWidget(rowsView_, 1);

  connect(list_, &TodayList::changed, this, &TodayWindow::redraw);
  redraw();
}

void TodayWindow::redraw() {
  if (QAbstractButton* chosen = header_->button(int(list_->segment()))) chosen->setChecked(true);
}

}  // namespace skylark
