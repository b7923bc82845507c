// Connecting the list's drags and drops to the application controller.
#include "app/window/LogicMessageTransfer.h"

#include "accounts/AccountModel.h"
#include "app/logic/Dialogs.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageCommands.h"
#include "core/LogController.h"
#include "model/FolderModel.h"
#include "store/MessageFileImport.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageListTransfer.h"
#include "ui/list/view/ExportProgressPanel.h"

namespace skylark {

// Builds the transfer object for the list's drags and drops from a set of callbacks, its ports.
// Dragged messages come from the list, their bytes from the message commands, and dropped files go
// to the account of the target folder. List and controller are captured weakly and locked on each
// call, so once either is gone its ports answer with an empty list, a null folder or no bytes.
std::shared_ptr<MessageListTransfer> MakeLogicMessageTransfer(const std::shared_ptr<MessageListController>& list,
                                                              const std::shared_ptr<LogicCore>& logic) {
  std::weak_ptr<MessageListController> weakList = list;
  std::weak_ptr<LogicCore> weak = logic;
  MessageListTransfer::Ports ports;
  ports.selection = [weakList] {
    const auto l = weakList.lock();
    return l ? l->GetSelectedMessagesThreaded() : QList<LightModelPtr>();
  };
  ports.messagesForRows = [weakList](const QList<qint64>& rows) {
    const auto l = weakList.lock();
    return l ? l->MessagesForIndexSet(rows) : QList<LightModelPtr>();
  };
  ports.selectedFolder = [weak]() -> FolderPtr {
    const auto core = weak.lock();
    return core ? core->selectedFolderx() : nullptr;
  };
  // The server's or the store's bytes, fetched on the export's own thread.
  ports.raw = [weak](const LightModelPtr& message) -> std::optional<QByteArray> {
    // The locked pointer keeps the controller alive until rawMessage returns, which matters
    // because this runs off the main thread.
    const auto core = weak.lock();
    return core ? core->messageCommands().rawMessage(message) : std::nullopt;
  };
  ports.importFile = [](const QString& path, const FolderPtr& folder) {
    // Without a folder, or with an account that is not an AccountModel, nothing is read from the
    // path and the import reports false.
    const auto account = std::dynamic_pointer_cast<AccountModel>(folder ? folder->acc() : nullptr);
    if (!account) return false;
    // The account is captured strongly, so it lives as long as the import holds this callback.
    return MessageFileImport::ImportPath(path, folder, [account](const QByteArray& data, const FolderPtr& into) {
      return account->ImportData(data, into);
    });
  };
  ports.refresh = [weak](const FolderPtr& folder) {
    if (const auto core = weak.lock()) core->RefreshMails(folder);
  };
  ports.exportWait = []() -> std::unique_ptr<ExportWait> { return std::make_unique<ExportProgressPanel>(); };
  ports.notice = [weak](const QString& title, const QString& text) {
    const auto core = weak.lock();
    const auto dialogs = core ? core->ports().dialogs : nullptr;
    // Without a dialogs port the notice is still recorded, in the log as "title: text".
    if (!dialogs) {
      LogController::sharedcontroller().LogInfo(QStringLiteral("%1: %2").arg(title, text), nullptr);
      return;
    }
    dialogs->runAlert(AlertSpec{title, text, {QStringLiteral("OK")}, AlertSpec::Style::Warning});
  };
  return std::make_shared<MessageListTransfer>(std::move(ports));
}

}  // namespace skylark
