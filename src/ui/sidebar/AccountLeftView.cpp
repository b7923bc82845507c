/*
 * Builds and paints the account bar and keeps it in step with the sidebar given to attach(). An
 * account notice rebuilds the buttons and then the selected account's part, while a batch of
 * counts changes only badges. buttons_ and accountIds_ run in parallel, so an index means the same
 * account in both. firstButtonTop_ follows the topmost button, and drawRect() ends the account's
 * name just above it.
 */
#include "ui/sidebar/AccountLeftView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarText.h"
#include "ui/sidebar/FolderTableSource.h"

namespace skylark {

namespace {

constexpr double kButtonPicture = 26;
constexpr double kSelectedPicture = 46;

// The button takes a null text as "no change"; an empty one removes the badge.
QString badgeText(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// A picture for an account without one: its initial on its colour.
QImage initialPicture(const SidebarAccount& a, int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; the corners outside the circle must be cleared.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(a.color.isValid() ? a.color : KColor::hsbDegrees(210, 0.4f, 0.6f, 1));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(0, 0, side, side));
  QFont font = KFont::boldSystem(side * 0.45).qfont();
  p.setFont(font);
  p.setPen(Qt::white);
  const QString initial = a.isAll ? QStringLiteral("∗") : displayName(a.userName.isEmpty() ? a.mail : a.userName).left(1).toUpper();
  p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, initial);
  return image;
}

// Account pictures show round, filling the circle.
QImage roundPicture(const QImage& picture, int side) {
  const QImage scaled = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side, side));
  p.setClipPath(circle);
  // The scaled picture covers the square and is centred: 200×100 with a side of 50 becomes 100×50,
  // drawn at x = -25, so the circle shows its middle.
  p.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
  return image;
}

}  // namespace

QString AccountLeftView::hoverText(const SidebarAccount& a) {
  const QString name = displayName(a.userName.isEmpty() ? a.mail : a.userName);
  // The red cross says only that something is wrong; the hover text says what.
  return a.inError && !a.errorText.isEmpty() ? QStringLiteral("%1 - %2").arg(name, a.errorText) : name;
}

AccountLeftView::AccountLeftView(const QRectF& frame, qint64 osVersion) : KView(frame) {
  setAutoresizingMask(kViewHeightSizable);
  startHeight_ = osVersion > 2 ? 46 : 18;
  const double W = frame.width();
  db_ = new DropButton(QRectF(W / 2 - kSelectedPicture / 2, startHeight_, kSelectedPicture, kSelectedPicture));
  db_->setBordered(false);
  db_->AssignIsGrosso(true);
  // Invisible until RefreshReal() finds a selected account.
  db_->setAlphaValue(0);
  addSubview(db_);
  // With a start height of 46 the list begins at 106, which is 14 points below the picture's lower
  // edge at 92.
  const double y0 = std::trunc(startHeight_ + 80 - 20);
  scroll_ = new KScrollView(QRectF(0, y0, W, std::max(0.0, frame.height() - y0)));
  scroll_->setHasVerticalScroller(false);
  // The rows lie on the bar's colour, as the column around them.
  scroll_->contentView()->setBackgroundColor(Colors::sharedColors().barColor());
  table_ = new KTableView(QRectF(0, 0, W - 3, scroll_->frame().height()));
  table_->setRowHeight(AccountLeftCellView::kRowHeight);
  table_->setFocusPolicy(Qt::NoFocus);
  scroll_->setDocumentView(table_);
  scroll_->setHidden(true);
  addSubview(scroll_);
}

AccountLeftView::~AccountLeftView() {
  // The listeners exist only after attach(). From then on the sidebar has to outlive this view,
  // because it is called here.
  if (!sidebar_) return;
  sidebar_->removeListener(accountsListener_);
  sidebar_->counts().removeListener(countsListener_);
}

// To be called once: the destructor removes just the pair of listener ids stored last.
void AccountLeftView::attach(Sidebar* sidebar) {
  sidebar_ = sidebar;
  FolderTableSource::attach(*sidebar->accountLeftFolderLayoutControllerx(), table_);
  accountsListener_ = sidebar->addAccountsListener([this] {
    RefreshAccountViews();
    RefreshReal();
  });
  countsListener_ = sidebar->counts().addListener([this](const FolderCountRouter::Batch& batch) { countsChanged(&batch); });
  RefreshAccountViews();
  RefreshReal();
}

KImage AccountLeftView::scaledPicture(const SidebarAccount& a, double side) {
  const double ratio = devicePixelRatioF();
  const int px = int(std::lround(side * ratio));
  // The size in the key is in device pixels, so a 26-point picture is cached as 52 at a ratio of
  // 2, and moving to a screen with another ratio scales it anew.
  const QString key = QStringLiteral("%1:%2:%3").arg(a.id).arg(a.pictureRevision).arg(px);
  auto it = pictures_.constFind(key);
  if (it != pictures_.constEnd()) return *it;
  ++scalings_;
  QImage image = a.picture.isNull() ? initialPicture(a, px) : roundPicture(a.picture, px);
  // Makes the px device pixels count as `side` points when drawn.
  image.setDevicePixelRatio(ratio);
  KImage picture(image, QStringLiteral("account-%1").arg(a.id));
  pictures_.insert(key, picture);
  return picture;
}

void AccountLeftView::RefreshAccountViews() {
  // Hidden at once: the old buttons are deleted when control returns to the event loop, and
  // until then they would stand drawn under (or beside) the new ones.
  for (DropButton* b : buttons_) {
    b->hide();
    b->deleteLater();
  }
  buttons_.clear();
  accountIds_.clear();
  // Negative means no buttons; the name may then run to the bar's bottom.
  firstButtonTop_ = -1;
  if (!sidebar_) return;
  const QList<SidebarAccount>& accounts = sidebar_->accounts();
  // A single account gets no button.
  if (accounts.size() > 1) {
    double y = std::trunc(bounds().height() - 40);
    // Walked backwards, so the last account lands at the bottom. In a bar 600 high the tops are
    // 560, 525 and 490; if the third is All Accounts, it moves up a further 13 to 477.
    for (auto it = accounts.rbegin(); it != accounts.rend(); ++it) {
      const SidebarAccount& a = *it;
      if (a.isAll) y -= 13;
      auto* button = new DropButton(QRectF((bounds().width() - 40) / 2, y, 40, 38), scaledPicture(a, kButtonPicture));
      button->setImageScaling(KImageScaling::none);  // the 26-point picture as it is, centred
      // The margin above gives way on a resize, so the stack keeps its distance from the bottom
      // edge.
      button->setAutoresizingMask(kViewMinYMargin);
      button->setAlterAlpha(1.0, 0.7);
      // The action keeps the id, not a reference to the record, which may be gone by the time of a
      // click.
      const qint64 id = a.id;
      Sidebar* sidebar = sidebar_;
      button->setActionBlock([sidebar, id](KButton*) { sidebar->logic().selectAccount(id); });
      button->AssignSuperToolTip(hoverText(a));
      if (!sidebar_->prefs().accountBar) button->EnableSuperToolTip(false);
      addSubview(button);
      button->show();
      buttons_.append(button);
      accountIds_.append(id);
      firstButtonTop_ = y;
      y -= 35;
    }
  }
  RefreshCounters();
  update();
}

void AccountLeftView::RefreshCounters() {
  if (!sidebar_) return;
  auto assign = [](DropButton* b, const SidebarAccount* a) {
    if (!a) {
      b->AssignError(false);
      return;
    }
    b->AssignIndicator(badgeText(a->badge));
    // All Accounts, or an account with no valid colour, gets a red badge.
    b->AssignBaloonColor(a->isAll || !a->color.isValid() ? KColor::deviceRGB(1, 0, 0, 1) : a->color);
    b->AssignError(a->inError);
  };
  const SidebarAccount* selected = sidebar_->selectedAccount();
  assign(db_, selected);
  // The large picture names nobody while all is well; in error it says what went wrong.
  if (selected && selected->inError) db_->AssignSuperToolTip(hoverText(*selected));
  else db_->EnableSuperToolTip(false);
  // Records are looked up again by id, and one no longer found merely loses its error mark.
  for (int i = 0; i < buttons_.size(); ++i) assign(buttons_[i], sidebar_->account(accountIds_[i]));
}

// `p` must point to a FolderCountRouter::Batch, as the listener in attach() passes it; the cast
// cannot check this.
void AccountLeftView::countsChanged(const void* p) {
  // The inbox counts are the badges; only buttons whose inbox changed are touched.
  const auto& batch = *static_cast<const FolderCountRouter::Batch*>(p);
  const bool inboxCount = sidebar_->prefs().inboxCount;
  // No value means that the inbox is missing or not in this batch, and the badge stays as it is.
  // An empty text is a value and removes the badge.
  auto badgeFor = [&](qint64 accountId) -> std::optional<QString> {
    const SidebarAccount* a = sidebar_->account(accountId);
    const SidebarFolder* inbox = a ? a->folder(folder_code::kInbox) : nullptr;
    if (!inbox) return std::nullopt;
    auto it = batch.constFind(inbox->key);
    if (it == batch.constEnd()) return std::nullopt;
    return badgeText(inboxCount ? it->count : it->unread);
  };
  for (int i = 0; i < buttons_.size(); ++i)
    if (auto badge = badgeFor(accountIds_[i])) buttons_[i]->AssignIndicator(*badge);
  // The large picture is handled apart from the buttons: with a single account there are none, and
  // it carries the only badge.
  if (const SidebarAccount* selected = sidebar_->selectedAccount())
    if (auto badge = badgeFor(selected->id)) db_->AssignIndicator(*badge);
}

void AccountLeftView::RefreshReal() {
  if (!sidebar_) return;
  const SidebarAccount* a = sidebar_->selectedAccount();
  const Colors& colors = Colors::sharedColors();
  if (a) {
    name_ = displayName(a->userName.isEmpty() ? a->mail : a->userName);
    nameColor_ = KColor::withAlpha(colors.folderText(), 0.5f);
    // The account's own colour replaces the folder text colour only if the preference is on and
    // the colour is valid, and never for All Accounts.
    if (sidebar_->prefs().profileColor && !a->isAll && a->color.isValid()) nameColor_ = KColor::withAlpha(a->color, 0.6f);
    db_->setImage(scaledPicture(*a, kSelectedPicture));
    db_->setAlphaValue(1);
    // Centred again from the present width, as the bar may have been resized since the
    // constructor.
    db_->setFrame(QRectF(bounds().width() / 2 - 23, startHeight_, 46, 46));
  } else {
    name_.clear();
    db_->setAlphaValue(0);
  }
  RefreshCounters();
  const bool folderColumn = sidebar_->prefs().folderView;
  const qsizetype rows = sidebar_->accountLeftFolderLayoutControllerx()->ArrayDataFolderForAccount(a).size();
  // Five rows of 30 points would give 150 + 20 = 170. The list is sized to its rows, not to the
  // space left in the bar.
  const double listHeight = std::trunc(table_->rowHeight() * double(rows)) + 20;
  QRectF f = scroll_->frame();
  f.setHeight(listHeight);
  scroll_->setFrame(f);
  // The icons stand in for the folder column, so just one of the two shows.
  scroll_->setHidden(folderColumn);
  update();
}

void AccountLeftView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  // The base class has moved the buttons by now. They were appended from the bottom up, so the
  // last is the topmost.
  if (!buttons_.isEmpty()) firstButtonTop_ = buttons_.last()->frame().top();
}

void AccountLeftView::drawRect(KCanvas& canvas, const QRectF&) {
  const Colors& c = Colors::sharedColors();
  const QWidget* w = window();
  const bool key = w && w->isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
  canvas.setFillColor(key ? c.barColor() : c.barColorInactive());
  canvas.fillRect(bounds());
  // The name runs down the bar from under the picture to the topmost account button, while the
  // folder column is shown (otherwise the folder icons take that place).
  if (name_.isEmpty() || (sidebar_ && !sidebar_->prefs().folderView)) return;
  const double top = startHeight_ + 59;
  const double end = firstButtonTop_ >= 0 ? firstButtonTop_ : bounds().height();
  // With the name starting at 105 and the topmost button at 477, the length is 366. In a bar too
  // short for any text it stops at 0 instead of going negative.
  const double length = std::max(0.0, end - top - 6);
  canvas.save();
  // After the quarter turn, text x runs down the bar and text y runs to the left. The 26-point
  // line box therefore reaches from 9 points right of the centre to 17 left of it. The shift comes
  // before the turn, so it is measured along the bar's own axes.
  canvas.translate(bounds().width() / 2 + 9, top);
  canvas.concat(QTransform().rotate(90));
  KTextCell cell(name_, KFont::system(18), nameColor_);
  // A name longer than the free length is cut on its single line, so it cannot run into the
  // buttons.
  cell.setTruncatesLastVisibleLine(true);
  cell.setWraps(false);
  canvas.drawText(cell, QRectF(0, 0, length, 26));
  canvas.restore();
}

}  // namespace skylark
