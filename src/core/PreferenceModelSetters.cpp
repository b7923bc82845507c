// The preference store's setters: each sets its value, saves the archive at once and then makes
// the change visible (a new layout, a notification, the Dock, the accounts, the spam filter).


#include "core/Const.h"
#include "core/DefaultClientHelper.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

void PreferenceModel::post(const QString& name) {
  if (auto l = logic()) l->PostNotification(Notification(name));
}

void PreferenceModel::changedThemeLayout() {
  if (auto l = logic()) l->ChangedThemeLayout();
}

void PreferenceModel::refreshBar() {
  post(kReloadBarViewNotification);
  if (auto l = logic()) {
    auto shell = l->app();
    shell->SetBarViewNeedsDisplay();
    shell->SplitResized();
  }
}

#define SKYLARK_PREF_DEFINE(setter, key) \
  void PreferenceModel::setter(bool value) { \
    setFlag(PrefKey::key, value);            \
    SavePrefsSoon();                             \
  }
SKYLARK_PREF_SAVE_FLAG_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key)           \
  void PreferenceModel::setter(bool value) {       \
    setInteger(PrefKey::key, value ? 1 : 0);       \
    SavePrefsSoon();                                   \
  }
SKYLARK_PREF_SAVE_FLAG_AS_INTEGER_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key)     \
  void PreferenceModel::setter(qint64 value) { \
    setInteger(PrefKey::key, value);           \
    SavePrefsSoon();                               \
  }
SKYLARK_PREF_SAVE_INTEGER_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key)             \
  void PreferenceModel::setter(const QString& value) { \
    setAnnounced(PrefKey::key, value);                 \
    SavePrefsSoon();                                       \
  }
SKYLARK_PREF_SAVE_STRING_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key)   \
  void PreferenceModel::setter(bool value) { \
    setFlag(PrefKey::key, value);            \
    SavePrefsSoon();                             \
    changedThemeLayout();                    \
  }
SKYLARK_PREF_LAYOUT_FLAG_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key)     \
  void PreferenceModel::setter(qint64 value) { \
    setFlag(PrefKey::key, value != 0);         \
    SavePrefsSoon();                               \
    changedThemeLayout();                      \
  }
SKYLARK_PREF_LAYOUT_INTEGER_AS_FLAG_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

#define SKYLARK_PREF_DEFINE(setter, key, type, name) \
  void PreferenceModel::setter(type value) {         \
    setAnnounced(PrefKey::key, value);               \
    SavePrefsSoon();                                     \
    post(name);                                      \
  }
SKYLARK_PREF_NOTIFYING_SETTERS(SKYLARK_PREF_DEFINE)
#undef SKYLARK_PREF_DEFINE

void PreferenceModel::SaveUseLogData(bool value) {
  setFlag(PrefKey::useLogData, value);
  SavePrefsSoon();
}

void PreferenceModel::SaveUseRoundIcons(bool value) {
  setFlag(PrefKey::useRoundIcons, value);
  SavePrefsSoon();
  auto l = logic();
  if (auto icons = l ? l->sharedIconProxy() : nullptr) icons->CleanCaches();
  changedThemeLayout();
}

void PreferenceModel::ShowViewAccountBar(bool value) {
  setFlag(PrefKey::showAccountBar, value);
  SavePrefsSoon();
  changedThemeLayout();
  if (auto l = logic()) l->HideShowAccountBar(value);
}

void PreferenceModel::SaveUseFolderView(bool value) {
  setFlag(PrefKey::useFolderView, value);
  SavePrefsSoon();
  if (auto l = logic()) l->HideShowFolderView();
}

void PreferenceModel::SaveUseBodyView(bool value) {
  auto l = logic();
  // In full screen the reading pane cannot be hidden; the choice is not taken at all.
  if (l && l->app()->windowIsFullScreen()) return;
  setFlag(PrefKey::useBodyView, value);
  SavePrefsSoon();
  if (l) l->HideShowBodyView();
}

void PreferenceModel::SaveUseBar(qint64 value) {
  setInteger(PrefKey::barSelection, value);
  SavePrefsSoon();
  refreshBar();
}

void PreferenceModel::SaveComposerType(qint64 value) {
  setInteger(PrefKey::quoteSelection, value);
  SavePrefsSoon();
  refreshBar();
}

void PreferenceModel::SaveUseZoom(double zoom) {
  // Written so that a NaN, which compares false both ways, lands on the lower bound too.
  if (!(zoom >= kZoomMin)) zoom = kZoomMin;
  if (zoom > kZoomMax) zoom = kZoomMax;
  setAnnounced(PrefKey::zoom, float(zoom));
  SavePrefsSoon();
  post(kZoomArrivedNotification);
}

void PreferenceModel::SaveUseShowDockIconNumber(bool value) {
  setFlag(PrefKey::showDockIconNumber, value);
  SavePrefsSoon();
  if (auto l = logic()) l->Dock();
}

void PreferenceModel::SaveUseInvertArchive(bool value) {
  setFlag(PrefKey::useInvertArchive, value);
  SavePrefsSoon();
  UpdateInvertArchive();
}

void PreferenceModel::SavePrefUseComposerLayout(qint64 value) {
  setInteger(PrefKey::useComposerLayout, value);
  SavePrefsSoon();
  std::weak_ptr<Logic> weak = logic();
  MainQueue::shared()->async([weak] {
    if (auto l = weak.lock()) l->app()->DisplayComposerWindows();
  });
}

void PreferenceModel::SaveUseInteractionOnly(bool value) {
  setFlag(PrefKey::interactionOnly, value);
  SavePrefsSoon();
  if (!value) return;
  auto l = logic();
  auto registry = l ? l->accountsControllerx() : nullptr;
  if (!registry) return;
  for (const auto& account : registry->RealAccounts())
    if (account) account->StartUpdate();
}

void PreferenceModel::SavePrefUseAllAccounts(bool value) {
  setFlag(PrefKey::useAllInboxAccount, value);
  SavePrefsSoon();
  auto l = logic();
  auto registry = l ? l->accountsControllerx() : nullptr;
  auto all = registry ? registry->GetSpecialAllAccount() : nullptr;
  if (!all) return;
  all->setEnabled(value);
  NotificationCenter::defaultCenter().post(Notification(kUnifiedAccountNotification, all));
  if (auto selected = registry->selectedAccount(); selected && selected->isEqualToAccount(*all)) registry->selectNotAllInbox();
}

void PreferenceModel::SavePrefExtendedLog(bool value) {
  setFlag(PrefKey::useExtendedLog, value);
  // Extended lines start at once; turning them off waits for the next launch.
  if (value) Const::sharedConst().setLoggy(true);
  SavePrefsSoon();
}

void PreferenceModel::SavePrefSpamSieve(bool value) {
  setFlag(PrefKey::useSpamSieve, value);
  auto l = logic();
  auto spam = l ? l->sharedSpam() : nullptr;
  if (spam) spam->setEnabled(value);
  SavePrefsSoon();
  if (!spam) return;
  if (value) {
    spam->ActivateSpamSieve();
  } else {
    spam->DeActivateSpamSieve();
  }
}

void PreferenceModel::SaveDockIconStatus(qint64 value) {
  setInteger(PrefKey::dockIconStatus, value);
  CheckDock();
  SavePrefsSoon();
}

void PreferenceModel::SaveUseImageCompression(double value) { setAnnounced(PrefKey::imageCompression, float(value)); }

void PreferenceModel::SaveUseImageCompressionType(qint64 value) { setInteger(PrefKey::imageCompressionType, value); }

void PreferenceModel::SaveUseSubjThreadingPreValue(qint64 value) {
  setFlag(PrefKey::subjectThreadingPreValue, value != 0);
  SavePrefsSoon();
}

void PreferenceModel::SaveDefaultClient(bool value, std::function<void(Error)> done) {
  auto helper = defaultClientHelper();
  if (!helper) {
    if (done) MainQueue::shared()->async([done] { done(Error(QStringLiteral("com.skylark.preferences"), 5, QStringLiteral("no desktop helper"))); });
    return;
  }
  clientQueue()->async([helper, value, done = std::move(done)] {
    Error e = value ? helper->BecomeDefault() : helper->GiveUpDefault();
    if (!e.ok()) SystemLog(kLogWordDebug, QStringLiteral("Default mail client unchanged: %1").arg(e.description));
    if (done) MainQueue::shared()->async([done, e = std::move(e)] { done(e); });
  });
}

void PreferenceModel::IncrementZoom() {
  if (auto l = logic()) l->PostNotification(Notification(kZoomWebViewVariableNotification, std::make_shared<qint64>(1)));
}

void PreferenceModel::DecrementZoom() {
  if (auto l = logic()) l->PostNotification(Notification(kZoomWebViewVariableNotification, std::make_shared<qint64>(-1)));
}

void PreferenceModel::ResetZoom() {
  if (auto l = logic()) l->PostNotification(Notification(kZoomWebViewVariableNotification, std::make_shared<qint64>(0)));
}

void PreferenceModel::CheckDock() {
  auto l = logic();
  if (!l) return;
  auto shell = l->app();
  switch (PrefDockIconStatus()) {
    case 0:
      shell->TransformProcess(AppShell::ProcessType::ForegroundApplication);
      shell->RemoveStatusBar();
      shell->CreateStatusBar();
      break;
    case 1:
      shell->TransformProcess(AppShell::ProcessType::ForegroundApplication);
      shell->RemoveStatusBar();
      break;
    case 2:
      shell->TransformProcess(AppShell::ProcessType::UIElement);
      shell->RemoveStatusBar();
      shell->CreateStatusBar();
      break;
    default:
      break;
  }
}

}  // namespace skylark
