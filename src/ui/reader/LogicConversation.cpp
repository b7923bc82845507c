/*
 * Wires the reading pane to the message list and the application logic. The constructor fills the
 * controller's ports with adapters and closures, creates the controller, and only then hands it to
 * the logic, the list and the selection observer. Calls from pane to list go through
 * ListSelection, and calls from list to pane through PaneForList. A selection notification,
 * delivered on the main queue, makes the controller read the selection again.
 */
#include "ui/reader/LogicConversation.h"

#include "app/logic/LogicCore.h"
#include "app/logic/ReaderWindowClosing.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "ui/list/MessageListController.h"
#include "ui/reader/BodyAlertNewMsgView.h"
#include "ui/reader/LightModelFacts.h"
#include "ui/reader/LoadImagesStore.h"

namespace skylark {

namespace {

// The message list as the conversation reads it.
class ListSelection final : public ConversationList {
 public:
  explicit ListSelection(std::shared_ptr<MessageListController> list) : list_(std::move(list)) {}
  qint64 CountSelectedMessages() const override { return list_->GetSelectedMessages().size(); }
  QList<LightModelPtr> GetSelectedMessages() const override { return list_->GetSelectedMessages(); }
  LightModelPtr SelectedMessage() const override { return list_->SelectedMessage(); }
  bool isInUnreadMap(const LightModelPtr& message) const override { return list_->isInUnreadMap(message); }
  void UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>& accepted) override {
    list_->UpdateSelectedMessageThreadWithNewOne(accepted);
  }

 private:
  std::shared_ptr<MessageListController> list_;
};

// The reading pane as the list reaches it.
class PaneForList final : public ListConversation {
 public:
  // Both pointers are weak because the controller is given the list through ListSelection, and the
  // list is given this object: a strong pointer back could close a ring that keeps them all alive.
  PaneForList(std::weak_ptr<BodyLayoutController> controller, std::weak_ptr<LogicCore> logic)
      : controller_(std::move(controller)), logic_(std::move(logic)) {}
  void AddLayoutMessages(const QList<LightModelPtr>& messages) override {
    if (auto c = controller_.lock()) c->AddLayoutMessages(messages);
  }
  void alertNewMsgShow(const LightModelPtr& message) override { BodyAlertNewMsgView::alertNewMsgShow(message); }
  void RemoveLayoutMessages(const QList<LightModelPtr>& messages) override {
    // Only what the pane shows: the list hands over everything that left it.
    MainQueue::shared()->async([weak = controller_, messages] {
      auto c = weak.lock();
      if (!c) return;
      QList<LightModelPtr> shown;
      for (const auto& m : messages)
        if (m && c->core().RowForMessage(*m) >= 0) shown << m;
      if (!shown.isEmpty()) c->RemoveLayoutMessages(shown);
    });
  }
  void CloseReaderWindows(const QList<LightModelPtr>& messages) override {
    MainQueue::shared()->async([weak = logic_, messages] {
      if (auto logic = weak.lock()) CloseReaderWindowsShowing(logic->ports().windows, messages);
    });
  }

 private:
  std::weak_ptr<BodyLayoutController> controller_;
  std::weak_ptr<LogicCore> logic_;
};

}  // namespace

LogicConversation::LogicConversation(const std::shared_ptr<LogicCore>& logic, std::shared_ptr<MessageListController> list,
                                     std::shared_ptr<ConversationActions> actions)
    : content_(std::make_unique<StoreConversationContent>()),
      permissions_(std::make_unique<LoadImagesStore>(DataFolder::root())),
      plugins_(std::make_unique<NoRenderPlugins>()) {
  std::weak_ptr<LogicCore> weak = logic;
  BodyLayoutController::Ports ports;
  ports.facts = std::make_shared<LightModelFacts>();
  ports.list = std::make_shared<ListSelection>(list);
  ports.actions = std::move(actions);
  // The controller gets bare pointers to content, plug-ins and permissions, which this object
  // owns, so they have to live for as long as it uses them.
  ports.content = content_.get();
  ports.plugins = plugins_.get();
  ports.permissions = permissions_.get();
  // Preferences and folder are read at each call, so a change shows the next time the controller
  // asks. When the logic is gone the defaults are returned, and without a selected folder its code
  // and rowid keep theirs. The weak pointer matters because the logic is itself given the
  // controller that receives this closure.
  ports.settings = [weak] {
    ConversationSettings s;
    auto logic = weak.lock();
    if (!logic) return s;
    if (const auto prefs = logic->prefs()) {
      s.useThreads = prefs->PrefUseThreads();
      s.inverted = prefs->PrefUseInvertedConversation();
      s.showAllExpanded = prefs->PrefShowAllExpanded();
      s.useFullWidth = prefs->PrefUseFullWidth();
    }
    if (const auto folder = logic->selectedFolderx()) {
      s.folderCode = folder->standardFolderid();
      s.folderRowid = folder->rowid();
    }
    return s;
  };
  ports.readerSettings = [weak] {
    ReaderSettings s;
    auto logic = weak.lock();
    if (!logic || !logic->prefs()) return s;
    const auto prefs = logic->prefs();
    s.autoLoadImage = prefs->PrefAutoLoadImage();
    s.zoom = prefs->PrefZoom();
    s.inlineQuote = prefs->PrefUseInlineQuote();
    return s;
  };
  ports.tableAnimations = [weak] {
    auto logic = weak.lock();
    // Missing logic or preferences count as no animation.
    return logic && logic->prefs() && logic->prefs()->PrefUseGPU();
  };
  ports.resetLoadImageTemp = [store = permissions_.get()] { store->ResetLoadImageTemp(); };
  controller_ = BodyLayoutController::create(std::move(ports), true);
  logic->setBodyLayoutController(controller_);
  std::weak_ptr<BodyLayoutController> controller = controller_;
  if (list) list->setConversation(std::make_shared<PaneForList>(controller, weak));
  // The observer holds the controller weakly, so a notification arriving after the controller has
  // gone does nothing to it. BodyAlertNewMsgView hears of the selection first, and does so even
  // without a controller.
  selected_ = NotificationCenter::defaultCenter().addObserver(kSelectedMessageNotification, MainQueue::shared(),
                                                              [controller](const Notification&) {
                                                                BodyAlertNewMsgView::SelectedMessage();
                                                                if (auto c = controller.lock()) c->SelectedMessage();
                                                              });
}

// Defined here, where the included headers make the owned types complete, as unique_ptr needs in
// order to delete them.
LogicConversation::~LogicConversation() = default;

const RemoteImagePermissions* LogicConversation::imagePermissions() const { return permissions_.get(); }

}  // namespace skylark
