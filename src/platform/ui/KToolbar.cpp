// A window's toolbar of selectable items.
#include "platform/ui/KToolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QPainter>
#include <QPixmap>

namespace skylark {

KToolbar::KToolbar(const QString& identifier, QWidget* parent) : QToolBar(parent), group_(new QActionGroup(this)) {
  setObjectName(identifier);
  setMovable(false);
  setFloatable(false);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(32, 32));
  group_->setExclusive(true);
}

QIcon KToolbar::iconFor(const KToolbarItem& item) {
  QIcon icon = QIcon::fromTheme(item.iconName);
  if (!icon.isNull()) return icon;
  // A session without a desktop theme (no platform theme names one) finds the name in the theme
  // the dependencies install; the icon is drawn out at once, and the program's theme stays as it
  // was for every other icon.
  if (const QString before = QIcon::themeName(); before.isEmpty() || before == QLatin1String("hicolor")) {
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QIcon found = QIcon::fromTheme(item.iconName);
    QIcon drawn;
    if (!found.isNull())
      for (const int side : {32, 64}) drawn.addPixmap(found.pixmap(QSize(side, side)));
    QIcon::setThemeName(before);
    if (!drawn.isNull()) return drawn;
  }
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Each item its own hue, so items that share a first letter are still told apart.
  p.setBrush(QColor::fromHsv(int((item.tag * 47 + 210) % 360), 110, 170));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(34);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, item.label.left(1).toUpper());
  p.end();
  return QIcon(pixmap);
}

void KToolbar::setItems(const QList<KToolbarItem>& items) {
  for (QAction* a : actions_) {
    group_->removeAction(a);
    removeAction(a);
    delete a;
  }
  actions_.clear();
  items_ = items;
  for (const KToolbarItem& item : items_) {
    auto* a = new QAction(iconFor(item), item.label, this);
    a->setObjectName(item.identifier);
    a->setCheckable(true);
    a->setData(item.tag);
    group_->addAction(a);
    addAction(a);
    actions_ << a;
    connect(a, &QAction::triggered, this, [this, item] {
      if (action_) action_(item);
    });
  }
}

QAction* KToolbar::actionFor(const QString& identifier) const {
  for (QAction* a : actions_)
    if (a->objectName() == identifier) return a;
  return nullptr;
}

void KToolbar::setSelectedItemIdentifier(const QString& identifier) {
  if (QAction* a = actionFor(identifier)) a->setChecked(true);
}

QString KToolbar::selectedItemIdentifier() const {
  const QAction* a = group_->checkedAction();
  return a ? a->objectName() : QString();
}

void KToolbar::clickItem(const QString& identifier) {
  if (QAction* a = actionFor(identifier)) a->trigger();
}

}  // namespace skylark
