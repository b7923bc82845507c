#include "app/window/LogicConversation.h"

#include "app/window/ExchangeMeetingPort.h"
#include "accounts/AccountModel.h"
#include "model/FolderModel.h"

#include "app/logic/LogicCore.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/ReaderWindowClosing.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/AttachmentFiles.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/SerialQueue.h"
#include "ui/reader/QuickReplySession.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/SafeBrowsing.h"
#include "ui/list/MessageListController.h"
#include "ui/reader/BodyAlertNewMsgView.h"
#include "ui/reader/LightModelFacts.h"
#include "ui/reader/LoadImagesStore.h"
#include "contacts/store/ImagePermissions.h"

namespace skylark {

namespace {

// The message list as the conversation reads it.
class ListSelection final : public ConversationList {
 public:
  // Holds the list strongly, so the list lives at least as long as the controller ports this
  // object is placed in.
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
  // Both references are weak: the controller's ports already hold the list through ListSelection,
  // and a strong reference from the list back to the controller would close a cycle that keeps
  // both alive.
  PaneForList(std::weak_ptr<BodyLayoutController> controller, std::weak_ptr<LogicCore> logic)
      : controller_(std::move(controller)), logic_(std::move(logic)) {}
  void AddLayoutMessages(const QList<LightModelPtr>& messages) override {
    if (auto c = controller_.lock()) c->AddLayoutMessages(messages);
  }
  void alertNewMsgShow(const LightModelPtr& message) override { BodyAlertNewMsgView::alertNewMsgShow(message); }
  void RemoveLayoutMessages(const QList<LightModelPtr>& messages) override {
    // Only what the pane shows: the list hands over everything that left it.
    MainQueue::shared()->async([weak = controller_, messages] {
      // The lock is taken when the block runs, not when it is queued, so a pane that went away in
      // between is skipped. The row check below also sees the rows as they are at that later
      // moment.
      auto c = weak.lock();
      if (!c) return;
      QList<LightModelPtr> shown;
      for (const auto& m : messages)
        if (m && c->core().RowForMessage(*m) >= 0) shown << m;
      // If five messages left the list and two have a row here, those two are passed on; with
      // none, the controller isn't called.
      if (!shown.isEmpty()) c->RemoveLayoutMessages(shown);
    });
  }
  // Queued like the removal above, so the windows close after the caller's own main-thread work
  // has returned. The window port is looked up only then.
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

// Used by both the constructor and documentController(), so the two kinds of controller differ
// only in the list passed in and the flag given to create(). The stores, the link checker, the
// plugins and the meeting port go in as raw pointers: those members must be set before this is
// called, and must outlive the controllers made from it.
BodyLayoutController::Ports LogicConversation::ports(std::shared_ptr<ConversationList> list) const {
  std::weak_ptr<LogicCore> weak = logic_;
  BodyLayoutController::Ports ports;
  ports.facts = std::make_shared<LightModelFacts>();
  ports.list = std::move(list);
  ports.actions = actions_;
  ports.content = content_.get();
  ports.plugins = plugins_.get();
  ports.permissions = permissions_.get();
  ports.meetings = meetings_.get();
  ports.recentTexts = recentTexts_;
  // Evaluated on each call, so a changed preference or folder is seen the next time the controller
  // asks. Without an application controller the struct's own defaults are returned.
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
    // Independent of the preferences above: the folder is filled in even when there are none, and
    // with no folder selected both folder fields keep their defaults.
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
    return logic && logic->prefs() && logic->prefs()->PrefUseGPU();
  };
  ports.linkChecker = linkChecker_.get();
  ports.detectorPool = detectorPool_;
  ports.web = web_;
  ports.linkBarPrefs = [weak] {
    HoveredLinkBar::Prefs p;
    auto logic = weak.lock();
    if (!logic || !logic->prefs()) return p;
    p.useGpu = logic->prefs()->PrefUseGPU();
    p.useWot = logic->prefs()->PrefUseWOT();
    return p;
  };
  // Captures the store itself rather than a weak reference, so this port may be called only while
  // this object lives.
  ports.resetLoadImageTemp = [store = permissions_.get()] { store->ResetLoadImageTemp(); };
  ports.quickReplyDrafts = drafts_.get();
  ports.quickReplySending = sending_.get();
  // Takes the one message the pane names and archives whatever ThreadCheck returns for it with
  // threading switched on, rather than just that message.
  ports.archiveConversation = [weak](const LightModelPtr& m) {
    if (auto logic = weak.lock()) logic->messageOps().ArchiveMessages(logic->ThreadCheck({m}, true));
  };
  ports.sendAndArchive = [weak] {
    auto logic = weak.lock();
    return logic && logic->prefs() && logic->prefs()->PrefUseSendAndArchive();
  };
  ports.capitalize = [weak] {
    auto logic = weak.lock();
    return logic && logic->prefs() && logic->prefs()->PrefUseCapitalize();
  };
  ports.attachmentCommands = [weak] {
    AttachmentStrip::Ports p;
    const auto commands = [weak]() -> AttachmentCommands* {
      auto logic = weak.lock();
      return logic ? &logic->attachmentCommands() : nullptr;
    };
    // Opening copies the file read-only into Tmp and asks first for anything that could run.
    p.open = [commands](const AttachmentPtr& a) {
      if (auto* c = commands()) c->OpenAttachment(a);
    };
    p.download = [commands](const AttachmentPtr& a) {
      if (auto* c = commands()) c->DownloadAttachment(a);
    };
    p.saveAll = [commands](const QList<AttachmentPtr>& list) {
      if (auto* c = commands()) c->SaveAllAttachmentstoDownload(list);
    };
    p.previewDat = [commands](const AttachmentPtr& a) {
      if (auto* c = commands()) c->ShowDatFile(a);
    };
    p.preview = [commands](const QString& path) {
      if (auto* c = commands()) c->QuickLook(path);
    };
    // A drag gets the path of a read-only copy made in the controller's Tmp folder, never the
    // stored file's own path, so the drop target can't change the stored one. A null attachment,
    // one without a path, or a missing controller gives an empty string before any copy is tried.
    p.dragCopy = [weak](const AttachmentPtr& a) -> QString {
      auto logic = weak.lock();
      const QString path = a ? a->path().value_or(QString()) : QString();
      if (!logic || path.isEmpty()) return {};
      Error error;
      return AttachmentFiles::readOnlyCopy(path, logic->basexTmp(), &error);
    };
    return p;
  };
  return ports;
}

// Each call makes a new controller, which is neither installed in the application controller nor
// given to the list. It borrows this object's stores, so a message window must drop it before this
// object goes.
std::shared_ptr<BodyLayoutController> LogicConversation::documentController() const {
  return BodyLayoutController::create(ports(std::make_shared<NoConversationList>()), false);
}

LogicConversation::LogicConversation(const std::shared_ptr<LogicCore>& logic, std::shared_ptr<MessageListController> list,
                                     std::shared_ptr<MailWebProfile> web, std::shared_ptr<ConversationActions> actions, std::unique_ptr<QuickReplySending> sending,
                                     std::shared_ptr<ImagePermissions> permissions, std::shared_ptr<QThreadPool> detectorPool,
                                     std::shared_ptr<RenderPluginPort> plugins)
    : logic_(logic),
      actions_(std::move(actions)),
      content_(std::make_unique<StoreConversationContent>()),
      permissions_(std::make_unique<LoadImagesStore>(permissions ? std::move(permissions) : std::make_shared<ImagePermissions>())),
      plugins_(plugins ? std::move(plugins) : std::make_shared<NoRenderPlugins>()),
      drafts_(std::make_unique<QuickReplyDrafts>(DataFolder::root() + QStringLiteral("/QuickReplies"),
                                                 SerialQueue::create(QStringLiteral("quick reply drafts")))),
      sending_(sending ? std::move(sending) : std::make_unique<NoQuickReplySending>()),
      // No reputation service is configured: the checker classifies links by kind only.
      linkChecker_(std::make_unique<SafeBrowsing>(SafeBrowsing::Config{})),
      meetings_(std::make_unique<ExchangeMeetingPort>(ExchangeMeetingPort::Ports{
          // An answered invitation leaves its folder, as the list's Archive moves it; only into
          // an Archive folder the account has already (making one would wait for the server here).
          [weak = std::weak_ptr<LogicCore>(logic)](const QList<LightModelPtr>& messages) {
            auto l = weak.lock();
            if (!l) return;
            QList<LightModelPtr> archivable;
            // Filtered per message, so a mixed batch is split: of three messages where one account
            // has no Archive folder, two are archived and the third stays where it is. A null
            // message or one with another kind of account is left out too.
            for (const LightModelPtr& m : messages) {
              const auto account = m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr;
              if (account && account->GetStandardFolder(kFolderArchive)) archivable << m;
            }
            if (!archivable.isEmpty()) l->messageOps().ArchiveMessages(archivable);
          },
          {}})),
      detectorPool_(std::move(detectorPool)),
      web_(std::move(web)) {
  // The content gets its plugins and its source before the controller exists, so the controller's
  // first request already finds both.
  content_->setPlugins(plugins_.get());
  // The raw message is asked for on demand; no value means that it can't be had, which is also the
  // answer once the application controller has gone.
  content_->setSource([weak = std::weak_ptr<LogicCore>(logic)](const LightModelPtr& m) -> std::optional<QByteArray> {
    const auto l = weak.lock();
    return l ? l->messageCommands().rawMessage(m) : std::nullopt;
  });
  // The list is copied here, not moved, because it is needed again below to receive its way back
  // to the pane.
  controller_ = BodyLayoutController::create(ports(std::make_shared<ListSelection>(list)), true);
  logic->setBodyLayoutController(controller_);
  std::weak_ptr<BodyLayoutController> controller = controller_;
  if (list) list->setConversation(std::make_shared<PaneForList>(controller, std::weak_ptr<LogicCore>(logic)));
  // Delivered on the main queue. The new-message alert is told of the selection first, and is told
  // even if the controller has gone. The token is the last member declared, so it is destroyed
  // before the controller and the stores.
  selected_ = NotificationCenter::defaultCenter().addObserver(kSelectedMessageNotification, MainQueue::shared(),
                                                              [controller](const Notification&) {
                                                                BodyAlertNewMsgView::SelectedMessage();
                                                                if (auto c = controller.lock()) c->SelectedMessage();
                                                              });
}

// Defined here because the header only forward-declares several types held by unique_ptr, and
// destroying those needs the full types.
LogicConversation::~LogicConversation() = default;

// The pointer stays owned by this object. The conversion to the base type needs the full class,
// which the header does not include.
const RemoteImagePermissions* LogicConversation::imagePermissions() const { return permissions_.get(); }

}  // namespace skylark
