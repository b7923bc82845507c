// The preferences window.
#include "settings/prefs/PreferencesWindow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QVariantAnimation>

#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KToolbar.h"
#include "settings/accounts/AccountConfigView.h"
#include "settings/accounts/ConfigController.h"
#include "settings/prefs/AdvancedView.h"
#include "settings/prefs/ConfigServicesView.h"
#include "settings/prefs/DirectoryBox.h"
#include "settings/prefs/GeneralView.h"
#include "settings/prefs/InteractionView.h"
#include "settings/prefs/LayoutView.h"
#include "settings/prefs/NotificationView.h"
#include "settings/prefs/PlaceholderPane.h"
#include "settings/prefs/PluginsPane.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

// Creates the panes up front, stacks them hidden in content_ and shows one at a time. A toolbar
// click goes to changeIndex(), which asks the model for the switch, updates title and toolbar,
// keeps the index for the next start, and then resizes at once or with a cross-fade. panes_ is
// keyed by the model's pane index, and that index is also the toolbar item's tag, so the three
// must agree. showPane() has the last word on visibility, and the animation's stop handler relies
// on it to settle an interrupted switch.
PreferencesWindow::PreferencesWindow(std::shared_ptr<PreferencesWindowModel> model, std::shared_ptr<ConfigController> controller,
                                     PrefsPorts ports)
    : model_(std::move(model)), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("PreferencesWindow"));
  toolbar_ = new KToolbar(QStringLiteral("cyToolbar"));
  QList<KToolbarItem> items;
  for (const PrefsPaneInfo& p : model_->panes()) items << KToolbarItem{p.identifier, p.label, p.iconName, p.index};
  toolbar_->setItems(items);
  toolbar_->setItemAction([this](const KToolbarItem& item) { changeIndex(int(item.tag)); });
  setMenuBar(toolbar_);

  content_ = new FlippedView(QRectF(0, 0, 600, 480));
  setContentView(content_);
  for (const PrefsPaneInfo& p : model_->panes()) {
    KView* view = nullptr;
    switch (p.index) {
      case PreferencesWindowModel::kAccounts: view = accounts_ = new AccountConfigView(ports.accounts); break;
      case PreferencesWindowModel::kGeneral: view = general_ = new GeneralView(ports); break;
      case PreferencesWindowModel::kAdvanced: view = new AdvancedView(ports); break;
      case PreferencesWindowModel::kComposing: view = new InteractionView(ports); break;
      case PreferencesWindowModel::kAppearance: view = new LayoutView(ports); break;
      case PreferencesWindowModel::kNotification: view = new NotificationView(ports); break;
      case PreferencesWindowModel::kPlugins: view = new PluginsPane(p.size, ports.pluginsView); break;
      case PreferencesWindowModel::kServices:
        // The directory port is copied into the closure, because the view is given the closure
        // while the ports parameter ends with this constructor.
        view = new ConfigServicesView(QRectF(QPointF(0, 0), p.size), ports.services,
                                      [directory = ports.directory](const ConfigServiceModel& service, const QRectF& frame) -> KView* {
                                        if (service.cfType() != ConfigServiceModel::kOpenDirectory || !directory.available()) return nullptr;
                                        return new DirectoryBox(frame, directory);
                                      });
        break;
      default: view = new PlaceholderPane(p.size, p.label); break;
    }
    view->setObjectName(p.identifier);
    view->setHidden(true);
    content_->addSubview(view);
    // Registered under the model's index; showPane() can reach only panes entered here.
    panes_.insert(p.index, view);
  }
  if (controller_) controller_->setPrefWin(this);
  // Closing hides the window; the panes keep their state for the next opening.
  auto* close = new QShortcut(QKeySequence::Close, this);
  connect(close, &QShortcut::activated, this, &QWidget::close);

  // The first opening of a run shows the pane the last run left the window on.
  defaults_ = ports.defaults ? ports.defaults : &UserDefaults::standard();
  // Without a store there is no queue, and keepPane() writes directly.
  queue_ = ports.prefs ? ports.prefs->queue() : nullptr;
  // The kept pane is looked up only while the model is still on the first one, so a pane chosen
  // before the window was made is respected. A missing entry reads as the first pane.
  if (model_->currentIndex() == PreferencesWindowModel::kFirstPane)
    model_->reopenOn(int(defaults_->integerValue(QLatin1String(PreferencesWindowModel::kLastPaneKey), PreferencesWindowModel::kFirstPane)));
  // Read again, since reopenOn() may have moved the model. The opening pane is set up here without
  // changeIndex(), so nothing is animated or written back.
  const int first = model_->currentIndex();
  toolbar_->setSelectedItemIdentifier(model_->pane(first)->identifier);
  setWindowTitle(model_->pane(first)->title);
  const QSizeF size = model_->pane(first)->size;
  // The pane's size leaves out the toolbar: a pane of 600 by 590 under a toolbar 60 high needs a
  // window of 600 by 650.
  resize(int(size.width()), int(size.height() + chromeHeight()));
  showPane(first);
}

PreferencesWindow::~PreferencesWindow() {
  // A switch still running ends without touching the panes going with the window.
  if (animation_) animation_->disconnect(this);
  // Cleared only if the controller still points here; another window may have registered itself
  // since.
  if (controller_ && controller_->prefWin() == this) controller_->setPrefWin(nullptr);
}

double PreferencesWindow::chromeHeight() const { return toolbar_ ? toolbar_->sizeHint().height() : 0; }

// Stores the index without using the window: the job holds the defaults pointer and the number by
// value, so it can run after the window is gone. The defaults object itself must outlive the
// queued job. A failed write is logged and the switch goes on.
void PreferencesWindow::keepPane(int index) {
  // The defaults file is written off the main thread.
  auto write = [defaults = defaults_, index] {
    if (const Error e = defaults->setValue(QLatin1String(PreferencesWindowModel::kLastPaneKey), index); !e.ok())
      SystemLog(kLogWordError, QStringLiteral("The preferences' pane was not kept for the next start: %1").arg(e.description));
  };
  if (queue_) queue_->async(write);
  else write();
}

void PreferencesWindow::showPane(int index) {
  // An index with no pane hides them all.
  for (auto it = panes_.cbegin(); it != panes_.cend(); ++it) it.value()->setHidden(it.key() != index);
}

void PreferencesWindow::changeIndex(int index) {
  // Taken before the model moves on, as the outgoing pane could not be found afterwards.
  const int previous = model_->currentIndex();
  const std::optional<PreferencesWindowModel::Switch> s = model_->changeIndex(index);
  if (!s) {
    // The item of the pane shown stays the selected one.
    if (const PrefsPaneInfo* p = model_->pane(model_->currentIndex())) toolbar_->setSelectedItemIdentifier(p->identifier);
    return;
  }
  setWindowTitle(s->title);
  toolbar_->setSelectedItemIdentifier(model_->pane(s->index)->identifier);
  keepPane(s->index);
  const QRectF from = frame();
  const QRectF to = PreferencesWindowModel::newFrameForContent(from, s->size, chromeHeight());
  // stop() runs the old animation's stop handler before it returns, so the old effects are gone
  // before new ones are set below. The model is already on the new pane, and that is the one the
  // handler shows.
  if (animation_) animation_->stop();  // a click during a switch starts from where the window is
  // A hidden window has nothing to animate, so it takes the pane and the frame at once.
  if (!animated_ || !isVisible()) {
    showPane(s->index);
    setFrame(to);
    return;
  }
  // The panes cross-fade while the window takes the new pane's size.
  QWidget* outgoing = panes_.value(previous);
  QWidget* incoming = panes_.value(s->index);
  showPane(s->index);
  QPointer<QGraphicsOpacityEffect> fadeOut, fadeIn;
  if (outgoing && outgoing != incoming) {
    // showPane() has just hidden the outgoing pane; it has to be visible again to fade out.
    outgoing->setHidden(false);
    // The widget owns its effect and deletes it when another, or null, is set. The QPointer then
    // turns null and the ticks skip it.
    outgoing->setGraphicsEffect(fadeOut = new QGraphicsOpacityEffect(outgoing));
  }
  if (incoming) {
    incoming->raise();
    incoming->setGraphicsEffect(fadeIn = new QGraphicsOpacityEffect(incoming));
    // Transparent from the start, so the new pane does not flash at full strength before the first
    // tick.
    fadeIn->setOpacity(0);
  }
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(kAnimationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(from.size());
  animation->setEndValue(to.size());
  // Only the size changes: the top-left corner stays, which is also all the compositor allows.
  connect(animation, &QVariantAnimation::valueChanged, this, [this, animation, fadeOut, fadeIn](const QVariant& v) {
    const QSizeF size = v.toSizeF();
    resize(size.toSize());
    // The same easing drives fade and size. At 200 of 400 ms OutCubic gives 1 - 0.5³ = 0.875: the
    // old pane is at 0.125, the new one at 0.875, and a height going from 300 to 700 has reached
    // 650.
    const qreal t = animation->easingCurve().valueForProgress(qreal(animation->currentTime()) / kAnimationMs);
    if (fadeOut) fadeOut->setOpacity(1 - t);
    if (fadeIn) fadeIn->setOpacity(t);
  });
  // Ended or cut short by the next switch: only the current pane shows, without an effect.
  connect(animation, &QAbstractAnimation::stateChanged, this,
          [this, in = QPointer<QWidget>(incoming), out = QPointer<QWidget>(outgoing)](QAbstractAnimation::State now) {
            // The signal also comes when the animation starts; only the stop cleans up.
            if (now != QAbstractAnimation::Stopped) return;
            if (out && out != in) out->setGraphicsEffect(nullptr);
            if (in) in->setGraphicsEffect(nullptr);
            // Asks the model now instead of using the captured pane, because after an interruption
            // the current pane is already the next one.
            showPane(model_->currentIndex());
          });
  // A QPointer, since the animation deletes itself once stopped and the pointer must not be left
  // dangling.
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PreferencesWindow::windowBecameKey() {
  if (general_) general_->recheckDefaultClient();
}

void PreferencesWindow::hideEvent(QHideEvent* event) {
  // Stopping runs the stop handler, which removes both effects and leaves only the current pane
  // visible.
  if (animation_) animation_->stop();
  KWindow::hideEvent(event);
}

void PreferencesWindow::changeEvent(QEvent* event) {
  KWindow::changeEvent(event);
  // The event comes both when the window gains and when it loses activation; only a gain counts.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) windowBecameKey();
}

}  // namespace skylark
