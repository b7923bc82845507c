// Two titled panels of fixed size; the loading one takes the add-account one's place when an
// account has been registered. Nothing waits for a window manager: "flipped_window" is posted
// right after the swap, whether the window system showed it or not.
#include "settings/setup/SetupPanels.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "accounts/OAuthSignIn.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KLinkText.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/setup/CoverView.h"
#include "settings/setup/PageTransition.h"

namespace skylark {

namespace {

// The add-account panel: its close button is Cancel, and its first paint is told.
class SetupPanel : public Panel {
 public:
  SetupPanel(const QRectF& rect, std::function<void()> closed, std::function<void()> painted)
      : Panel(rect, kTitled), closed_(std::move(closed)), painted_(std::move(painted)) {
    // Closing must not free the panel: SetupPanels deletes it itself.
    setReleasedWhenClosed(false);
  }
  // A close is refused and only reported, so the window stays until its owner hides or deletes it.
  // Code that wants it gone must call hide(): close() would act as Cancel.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (closed_) closed_();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) {
      // Told once: the hook is moved out and cleared before it is queued, so later paints find
      // nothing. Queuing lets this event finish before the hook runs.
      if (painted_) {
        auto once = std::move(painted_);
        painted_ = nullptr;
        MainQueue::shared()->async(std::move(once));
      }
    }
    return Panel::event(e);
  }

 private:
  std::function<void()> closed_, painted_;
};

// The window's place for a page, from the screen's available size alone: the basic page's bottom
// edge 120 points below the middle, the server page 180 points lower, the Exchange page 80 points
// higher (bottom-up measures, turned into a top edge here), kept on the screen.
QRectF pageFrame(int windowStatus) {
  // Used when there is no screen to ask. On it the basic page gets bottomUp = 400 - 120 = 280, so
  // top = 800 - 280 - h = 520 - h; the server page gets 700 - h and the Exchange page 440 - h,
  // before the clamp.
  QRectF screen(0, 0, 1280, 800);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry();
  const double h = AddAccountLayout::heightForStatus(windowStatus);
  double bottomUp = std::trunc(screen.height() / 2 - 120);
  if (windowStatus == 2) bottomUp -= 180;
  if (windowStatus == 3) bottomUp += 80;
  double top = screen.height() - bottomUp - h;
  // The inner max keeps the upper bound from going below 0 when the page is taller than the
  // screen, which std::clamp does not allow; the page then starts at the top edge.
  top = std::clamp(top, 0.0, std::max(0.0, screen.height() - h));
  return QRectF(screen.x() + screen.width() / 2 - 350, screen.y() + top, 700, h);
}

}  // namespace

SetupPanels::SetupPanels(Hooks hooks) : hooks_(std::move(hooks)) {}

Panel* SetupPanels::loginWindow() const { return login_; }
Panel* SetupPanels::loadingWindow() const { return loading_; }
AddAccountView* SetupPanels::sheet() const { return sheet_; }
CoverView* SetupPanels::cover() const { return cover_; }

SetupPanels::~SetupPanels() {
  delete login_.data();
  delete loading_.data();
}

// Each call starts afresh: the earlier panels are deleted first, so panel pointers taken before
// are no longer valid. The loading panel is built here too but is not shown until flip().
SetupForm* SetupPanels::open() {
  delete login_.data();
  delete loading_.data();
  const QRectF rect = pageFrame(1);
  loading_ = new Panel(rect, Panel::kTitled);
  loading_->setReleasedWhenClosed(false);
  loading_->setWindowTitle(L("Added Account"));
  loading_->setFixedSize(rect.size().toSize());
  cover_ = new CoverView(QRectF(QPointF(0, 0), rect.size()));
  loading_->setContentView(cover_);

  login_ = new SetupPanel(rect, hooks_.closed, hooks_.firstPaint);
  login_->setWindowTitle(L("Add Account"));
  login_->setFixedSize(rect.size().toSize());
  sheet_ = new AddAccountView(QRectF(QPointF(0, 0), rect.size()), hooks_.sheetDelegate ? hooks_.sheetDelegate() : AddAccountView::Delegate{});
  login_->setContentView(sheet_);
  login_->makeKeyAndOrderFront();
  if (sheet_->nameField) sheet_->nameField->setFocus();
  return sheet_;
}

void SetupPanels::setPage(int windowStatus) {
  if (!login_) return;
  // Only the left edge is kept from the present frame; the vertical place is worked out again for
  // the page, even if the user has moved the window.
  QRectF f = pageFrame(windowStatus);
  f.moveLeft(login_->frame().x());
  // The fixed size goes first, since the old one would hold the window to the former page's height
  // when the frame is set.
  login_->setFixedSize(f.size().toSize());
  login_->setFrame(f);
}

void SetupPanels::animatePage(int windowStatus, std::function<void()> sheetChanges, std::function<void()> completion) {
  if (!login_ || !sheet_) {
    SetupWindows::animatePage(windowStatus, std::move(sheetChanges), std::move(completion));
    return;
  }
  QRectF target = pageFrame(windowStatus);
  target.moveLeft(login_->frame().x());
  std::vector<KView*> controls;
  // A control may stand in both lists; it is taken once, so that it is not animated twice. Widgets
  // that are not a KView are left out.
  for (QWidget* w : sheet_->arrFade + sheet_->arrFadeExchange)
    if (auto* v = dynamic_cast<KView*>(w); v && std::find(controls.begin(), controls.end(), v) == controls.end()) controls.push_back(v);
  QPointer<Panel> window = login_;
  // The transition may end after open() has replaced the panel. The page is then not set on the
  // new one, but `completion` still runs.
  PageTransition::run(login_, sheet_, target, controls, sheetChanges, [this, window, windowStatus, completion = std::move(completion)] {
    // The page's own fixed size and place, as without animation.
    if (window && window == login_) setPage(windowStatus);
    if (completion) completion();
  });
}

void SetupPanels::flip() {
  if (login_ && loading_) {
    // The loading panel takes over the top left corner and the width, but has the basic height
    // whichever page was showing.
    const QRectF f = login_->frame();
    loading_->setFixedSize(QSize(int(f.width()), int(AddAccountLayout::kBasicHeight)));
    loading_->setFrame(QRectF(f.topLeft(), QSizeF(f.width(), AddAccountLayout::kBasicHeight)));
    // Shown before the other is hidden, so one panel stays on screen throughout.
    loading_->makeKeyAndOrderFront();
    login_->hide();
  }
  // Posted even when there are no panels, and through the queue, so that observers do not run
  // inside this call.
  MainQueue::shared()->async([] { NotificationCenter::defaultCenter().post(Notification(kFlippedWindow)); });
}

void SetupPanels::hideAddWindow() {
  if (login_) login_->hide();
}

void SetupPanels::hideLoadingWindow() {
  if (loading_) loading_->hide();
}

bool SetupPanels::isShowing() const { return (login_ && login_->isVisible()) || (loading_ && loading_->isVisible()); }

void SetupPanels::setCoverTitle(const QString& text) {
  if (cover_) cover_->textTitle->setStringValue(text);
}

void SetupPanels::startCoverSpinner() {
  if (cover_) cover_->startSpinner();
}

void SetupPanels::stopCoverSpinner() {
  if (cover_) cover_->stopSpinner();
}

void SetupPanels::setCoverImage(const QImage& image) {
  if (cover_) cover_->db->setImage(KImage(image));
}

void SetupPanels::showAlert(const Alert& a, std::function<void(int index)> done) {
  // On the heap because the sheet outlives this call; the handlers reach it through `guard`, which
  // turns null once it is deleted.
  auto* alert = new KAlert(login_ && login_->isVisible() ? login_.data() : nullptr);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setMessageText(a.title);
  alert->setInformativeText(a.text);
  for (const QString& b : a.buttons) alert->addButtonWithTitle(b);
  QPointer<KAlert> guard(alert);
  if (a.linkAction) {
    // The link is ours to handle: it ends the alert and starts what it names, opening no page.
    auto* line = new KLinkText(a.hint, a.link);
    line->setFixedWidth(340);
    line->setClickHandler([guard, action = a.linkAction](const QString&) {
      if (guard) guard->pressButton(0);
      action();
    });
    alert->setAccessoryView(line);
  } else if (!a.hint.isEmpty()) {
    auto* line = new KLinkText(a.hint + (a.link.isEmpty() ? QString() : QStringLiteral(" ") + a.link), a.link);
    line->setFixedWidth(340);
    line->setClickHandler([](const QString& link) { UrlOpener().openUrl(QUrl(link)); });
    alert->setAccessoryView(line);
  }
  alert->beginSheet(login_ && login_->isVisible() ? login_.data() : nullptr, [guard, done](int code) {
    // The code is turned into an index: the second button, kFirstButtonReturn + 1, gives 1.
    if (done) done(code - KAlert::kFirstButtonReturn);
    if (guard) guard->deleteLater();
  });
}

bool SetupPanels::confirmClearText(const QString& host, qint64 port) { return confirmClearTextOn(login_.data(), host, port); }

// Waits for the answer. Cancel is added first, so only the second button gives kFirstButtonReturn
// + 1; every other result counts as no.
bool SetupPanels::confirmClearTextOn(QWidget* window, const QString& host, qint64 port) {
  KAlert alert(window);
  alert.setMessageText(L("Send the password without encryption?"));
  alert.setInformativeText(L("The password for %1 port %2 would travel unencrypted: anyone on the network between you and "
                             "the server can read it.")
                               .arg(host)
                               .arg(port));
  alert.addButtonWithTitle(L("Cancel"));
  alert.addButtonWithTitle(L("Send Unencrypted"));
  return alert.runModalSheetForWindow(qobject_cast<KWindow*>(window)) == KAlert::kFirstButtonReturn + 1;
}

// The same rule as for clear text: only the second button means yes. The order of the buttons is
// therefore part of the logic; swapping the two lines would make Cancel send the password.
bool SetupPanels::confirmPasswordHostOn(QWidget* window, const QString& domain, const QString& host) {
  KAlert alert(window);
  alert.setMessageText(L("Send your password to %1?").arg(host));
  alert.setInformativeText(L("The server for %1 is at %2. Send your password there only if you know that this host "
                             "belongs to your mail provider.")
                               .arg(domain, host));
  alert.addButtonWithTitle(L("Cancel"));
  alert.addButtonWithTitle(L("Send Password"));
  return alert.runModalSheetForWindow(qobject_cast<KWindow*>(window)) == KAlert::kFirstButtonReturn + 1;
}

// An unset hook makes this and terminate() do nothing.
void SetupPanels::showMainWindow() {
  if (hooks_.showMainWindow) hooks_.showMainWindow();
}

void SetupPanels::terminate() {
  if (hooks_.terminate) hooks_.terminate();
}

}  // namespace skylark
