// Building the account menu.
#include "platform/ui/AccountsMenu.h"

#include "platform/ui/KScheduler.h"

#include <QPainter>

namespace skylark {

namespace {

// SourceAtop lays the black only where the picture already has opacity, so its outline and soft
// edges are kept. The conversion gives a separate image, and the caller's icon is not changed.
QImage tintedBlack(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(out.rect(), Qt::black);
  return out;
}

KMenu* build(const AccountsMenuSource& accounts, QObject* target) {
  auto* menu = new KMenu;
  const QList<AccountsMenuEntry> all = accounts.AllAccounts();
  // The position doubles as the shortcut digit: the first entry gets Alt+0, the tenth Alt+9, and
  // later ones get none.
  for (qsizetype position = 0; position < all.size(); ++position) {
    const AccountsMenuEntry& a = all[position];
    const QString title = a.partyUnified ? a.userName : QStringLiteral("%1 *").arg(a.userName);
    auto* item = new KMenuItem(title, kSelectedAccountAction, QString(), menu);
    item->setTag(a.rowid);
    item->setTarget(target);
    item->setRepresentedObject(a.account);
    // Alt+digit: Super+digit, what the Control key maps to, belongs to the desktop's launcher.
    if (position < 10) item->setKeyEquivalent(QString::number(position), KModifier::Option);
    if (!a.profileIcon.isNull()) item->setImage(a.isAll ? tintedBlack(a.profileIcon) : a.profileIcon, 32);
    menu->addItem(item);
    // The separator sets the first entry, the aggregate, apart from the accounts, so it is left
    // out when nothing follows.
    if (position == 0 && all.size() > 1) menu->addSeparatorItem();
  }
  return menu;
}

}  // namespace

KMenu* AccountsMenu(const AccountsMenuSource& accounts, QObject* target) {
  KMenu* menu = nullptr;
  if (!KScheduler::shared().dispatchMainWait([&] { menu = build(accounts, target); })) return nullptr;
  return menu;
}

}  // namespace skylark
