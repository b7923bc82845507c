// The application controller as the message list's environment: the selected folder, the
// accounts and their stores, the preferences, notifications, the folder refresh and the search
// folder's selection. The composition root makes one and hands it to the list.
#pragma once

#include <memory>

#include "ui/list/ListPorts.h"
#include "ui/list/MessageListController.h"

namespace skylark {

class LogicCore;

class LogicListEnvironment final : public ListEnvironment {
 public:
  // Held weakly: the controller holds the list, which holds its environment.
  explicit LogicListEnvironment(std::weak_ptr<LogicCore> logic) : logic_(std::move(logic)) {}

  FolderPtr selectedFolder() const override;
  NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)> handler) override;
  NotificationCenter::Token observeNotification(const QString& name, std::function<void()> handler) override;
  std::shared_ptr<PreferenceModel> prefs() const override;
  QList<ListAccount> accountsForFolder(const FolderPtr& folder) const override;
  bool allAccountsLoaded() const override;
  QList<ListAccount> searchAccounts(bool* aggregate) const override;
  bool machineSleeping() const override;
  void post(const QString& notification) override;
  void refreshFolder(const FolderPtr& folder) override;
  void selectStandardFolder(qint64 code) override;
  void dockBadge() override;
  void globalSearchBarChanged() override {}  // the window bar has no search adjustment yet
  QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& messages, bool thread) const override;

 private:
  std::weak_ptr<LogicCore> logic_;
};

// What the list does with picked and swiped messages, over the controller's message operations
// (each recorded in the history, so Undo brings a swiped row back). The composer and reader
// windows are not built: editing and opening in a window say so once.
class LogicListActions final : public ListActions {
 public:
  explicit LogicListActions(std::weak_ptr<LogicCore> logic) : logic_(std::move(logic)) {}
  void MarkAsReadMessagesOneWay(const LightModelPtr& message) override;
  void EditMessage(const LightModelPtr& message) override;
  void ReadWindowMessageFromMessage(const LightModelPtr& message) override;
  bool ArchiveMessages(const QList<LightModelPtr>& messages) override;
  bool TrashMessages(const QList<LightModelPtr>& messages) override;

 private:
  std::weak_ptr<LogicCore> logic_;
  NoListActions windows_;  // the windows' stand-in
};

// The delays of the list on the interface's scheduler clock.
class SchedulerListClock final : public ListClock {
 public:
  using Scheduler = std::function<void(std::chrono::milliseconds, Block)>;
  explicit SchedulerListClock(Scheduler scheduler) : scheduler_(std::move(scheduler)) {}
  void afterOnMain(std::chrono::milliseconds delay, Block block) override { scheduler_(delay, std::move(block)); }

 private:
  Scheduler scheduler_;
};

// The message list over the application controller, installed as its message list. The table,
// the local copies of outgoing mail and the message commands stay the named null objects of
// `more` until their owners exist.
std::shared_ptr<MessageListController> MakeMessageListForLogic(const std::shared_ptr<LogicCore>& logic,
                                                               std::shared_ptr<ListClock> clock, ListNeighbours more = {});

}  // namespace skylark
