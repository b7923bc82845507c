// Drawing the Today rows.
#include "TodayWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

namespace skylark {

namespace {

constexpr int kAvatar = 36;
constexpr int kRowHeight = 60;

// A row that opens its message when clicked outside its buttons.
class RowView : public QWidget {
 public:
  std::function<void()> clicked;
  using QWidget::QWidget;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
};

// A line of text cut with an ellipsis at whatever width the row gives it.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(full_);
    setText(full_);
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
  }

 private:
  QString full_;
};

QColor badgeColor(const QString& text) {
  static const QColor colors[] = {QColor(0x3b, 0x82, 0xc4), QColor(0x4f, 0x9d, 0x69), QColor(0xc2, 0x6a, 0x3a),
                                  QColor(0x8e, 0x5a, 0xb8), QColor(0xb8, 0x4a, 0x62), QColor(0x3a, 0x9a, 0x9c)};
  return colors[qHash(text) % (sizeof colors / sizeof colors[0])];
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
  QImage picture;
  if (!message.avatar.isEmpty())
    picture.loadFromData(QByteArray::fromBase64(message.avatar.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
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

  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  layout->addLayout(rows_);
  empty_ = new QLabel(tr("No messages"), this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(empty_);
  layout->addStretch(1);

  connect(list_, &TodayList::changed, this, &TodayWindow::redraw);
  redraw();
}

void TodayWindow::redraw() {
  if (QAbstractButton* chosen = header_->button(int(list_->segment()))) chosen->setChecked(true);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Gone from the window at once; deleted once the click that may have led here is over.
      w->hide();
      w->setObjectName(QString());
      w->deleteLater();
    }
    delete item;
  }
  const QList<TodayList::Row>& rows = list_->rows();
  empty_->setVisible(rows.isEmpty());
  const QColor ink = palette().color(QPalette::ButtonText);
  for (int i = 0; i < rows.size(); ++i) {
    const TodayList::Row& r = rows[i];
    auto* row = new RowView(this);
    row->setObjectName(QStringLiteral("todayRow%1").arg(i));
    row->setAccessibleName(r.message.subject);
    row->setCursor(Qt::PointingHandCursor);
    row->clicked = [list = list_, i] { list->open(i); };
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(4, 6, 4, 6);
    outer->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* picture = new QLabel(row);
    picture->setPixmap(avatar(r.message, kAvatar));
    picture->setFixedSize(kAvatar, kAvatar);
    line->addWidget(picture, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* top = new QHBoxLayout;
    auto* sender = new ElidedLabel(r.message.from.isEmpty() ? r.message.account : r.message.from, row);
    QFont senderFont = sender->font();
    senderFont.setBold(r.message.unread);
    sender->setFont(senderFont);
    sender->setMinimumWidth(40);
    auto* when = new QLabel(ExtensionDate::centralDate(r.message.sentDate()), row);
    when->setTextFormat(Qt::PlainText);
    when->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(sender, 1);
    top->addWidget(when, 0);
    texts->addLayout(top);
    auto* subject = new ElidedLabel(r.message.subject, row);
    texts->addWidget(subject);
    line->addLayout(texts, 1);

    const std::tuple<Glyph, QString, std::function<void()>> buttons[] = {
        {Glyph::Reply, tr("Reply"), [list = list_, i] { list->reply(i); }},
        {Glyph::Archive, tr("Archive"), [list = list_, i] { list->archive(i); }},
        {Glyph::Delete, tr("Delete"), [list = list_, i] { list->trash(i); }},
    };
    for (const auto& [kind, title, run] : buttons) {
      auto* b = new QToolButton(row);
      b->setIcon(glyph(kind, ink));
      b->setToolTip(title);
      b->setAccessibleName(title);
      b->setAutoRaise(true);
      b->setEnabled(!r.waiting);
      connect(b, &QToolButton::clicked, b, run);
      line->addWidget(b, 0, Qt::AlignVCenter);
    }
    outer->addLayout(line);
    if (!r.refusal.isEmpty()) {
      auto* refusal = new QLabel(r.refusal, row);
      refusal->setObjectName(QStringLiteral("refusal"));
      refusal->setTextFormat(Qt::PlainText);
      refusal->setWordWrap(true);
      QPalette red = refusal->palette();
      red.setColor(QPalette::WindowText, QColor(0xc0, 0x30, 0x30));
      refusal->setPalette(red);
      outer->addWidget(refusal);
    }
    row->setMinimumHeight(kRowHeight);
    rows_->addWidget(row);
  }
}

}  // namespace skylark
