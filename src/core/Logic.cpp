// The shared application context and the default forms of the layout calls.
#include "core/Logic.h"

#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

LockedValue<std::shared_ptr<Logic>>& sharedSlot() {
  static LockedValue<std::shared_ptr<Logic>> slot;
  return slot;
}

}  // namespace

std::shared_ptr<Logic> Logic::sharedLogic() { return sharedSlot().get(); }

void Logic::setSharedLogic(const InstallKey&, std::shared_ptr<Logic> logic) { sharedSlot().set(std::move(logic)); }

QString Logic::basexGeneric() const { return DataFolder::path(DataFolder::Subfolder::General); }

std::shared_ptr<SerialQueue> Logic::layoutQueue() const {
  std::lock_guard lock(layoutMutex_);
  if (!layoutQueue_) layoutQueue_ = SerialQueue::create(QStringLiteral("layout"));
  return layoutQueue_;
}

// Posted from the main queue: observers without a queue of their own, views among them, then run on
// the main thread, never on a background queue where a view could be gone under them.
void Logic::PostNotification(Notification notification) {
  NotificationCenter::defaultCenter().postAsync(std::move(notification), MainQueue::shared());
}

void Logic::ChangedThemeLayout() { PostNotification(Notification(kStandardFolderTableLayoutNotification)); }

void Logic::HideShowAccountBar(bool visible) {
  PostNotification(Notification(kHideShowAccountBarNotification, std::make_shared<bool>(visible)));
}

void Logic::HideShowFolderView() { PostNotification(Notification(kHideShowFolderViewNotification)); }

void Logic::HideShowBodyView() { PostNotification(Notification(kHideShowBodyViewNotification)); }

std::shared_ptr<AppShell> Logic::app() const {
  static const std::shared_ptr<AppShell> quiet = std::make_shared<AppShell>();
  return quiet;
}

}  // namespace skylark
