// Every request to write a message ends here: new messages, links, the scheme's "compose" and
// "send" commands, files, replies, forwards and drafts become a composer type and a prepared
// message, opened as a composer document through the window service.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/logic/Dialogs.h"
#include "shared/extension_data/ExtensionRecords.h"
#include "app/logic/WindowService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class AddressModel;
class LightModel;
struct AccountNameMail;

// Composer types.
namespace ComposerType {
inline constexpr qint64 New = 0, Reply = 1, ReplyAll = 2, Forward = 3, EditDraft = 4, WithFiles = 5, FromLink = 6,
                        QuickReply = 7, SendAgain = 8, Handover = 9, Redirect = 10;
}

// Who asked: any program or web page through the public links, or our companion programs over
// their own channel. Only the latter may send or attach files.
enum class CommandOrigin { Public, Extension };

// The composer document's payload fields.
inline const QString kComposerTypeField = QStringLiteral("type");
inline const QString kComposerTextField = QStringLiteral("text");
// A draft the outbox gave back (Undo Send): its composer holds a message being written.
inline const QString kComposerRestoredField = QStringLiteral("restored");

class ComposerCommands : public std::enable_shared_from_this<ComposerCommands> {
 public:
  struct Hooks {
    std::shared_ptr<WindowService> windows;
    std::shared_ptr<Dialogs> dialogs;
    // The address book's record for an address; null gives a new unsaved record.
    std::function<std::shared_ptr<AddressModel>(const QString& mail)> addressForMail;
    // The account of that address (letter case ignored, aliases not searched).
    std::function<std::shared_ptr<AccountModel>(const QString& mail)> accountForMail;
    // Whether the message's account prefers the inline quick reply, and the reply-all preference.
    std::function<bool(const std::shared_ptr<LightModel>&)> prefersQuickReply;
    std::function<bool()> replyAllPreferred;
    // Opens the inline quick reply of kind 1 (reply) or 2 (reply all) for this message.
    std::function<void(int kind, const std::shared_ptr<LightModel>& message)> quickReply;
    // Downloads the attachments and then opens the forward itself.
    std::function<void(const std::shared_ptr<LightModel>&)> showForwardPanel;
    // Cancels a send waiting out its delay.
    std::function<void(const std::shared_ptr<LightModel>&)> cancelSend;
    // Brings forward the open composer that is writing this local draft (the one whose saves
    // made its row); false when no composer holds it.
    std::function<bool(const std::shared_ptr<LightModel>&)> raiseComposerOf;
    // Hands the prepared message (a value, stored nowhere) with the identity to the outbox; the
    // enqueue runs in the background and shows in the outbox.
    std::function<Error(const AccountNameMail& identity, const std::shared_ptr<LightModel>& message)> directlySend;
    // Tells the user what was refused or dropped (one line of text, shown, not only logged).
    std::function<void(const QString& text)> notice;
    // The folder the companion programs share their files from (SharedData/Share).
    QString shareFolder;
    // The program's data folder: no link may propose a file of it.
    QString dataFolder;
    // Where a forward looks at its attachments before it opens (reading the parts may wait for
    // the store): one serial queue, so that the composers of a selection open in its order. A
    // queue of the commands' own when none is given.
    std::shared_ptr<DispatchQueue> checks;
  };

  // Made with std::make_shared: the blocks the commands queue for later hold them weakly, so one
  // that runs after they are gone opens nothing.
  explicit ComposerCommands(Hooks hooks);

  // ---- Pure pieces ----
  // Splits at "," (or ";" when the text holds no ","), takes the address in "<…>", and gives one
  // record per non-empty part in order.
  static QList<std::shared_ptr<AddressModel>> AddrForMailtoString(
      const QString& text, const std::function<std::shared_ptr<AddressModel>(const QString&)>& lookup = {});
  // Plain text as composer HTML: every character escaped first, then line feeds as "<br>", then
  // http, https and ftp links wrapped in anchors whose href is escaped too.
  static QString htmlFromPlainText(const QString& text);
  // Why a file a link proposes cannot be attached: not an absolute path or a file URL, missing,
  // a folder, not a regular file (a FIFO, a device), unreadable, or inside the program's data
  // folder `dataFolder`; empty when it can be offered. Reads the file's kind: off the main thread.
  static QString proposalRefusal(const QString& path, const QString& dataFolder);
  // The canonical path of a file the companion programs may attach: a regular file under the
  // share folder whose path holds no symbolic link; empty otherwise.
  static QString attachablePath(const QString& path, const QString& shareFolder);

  // ---- Prepared messages ----
  // The most files one link may propose; the rest are left out.
  static constexpr qsizetype kMaxProposedFiles = 20;
  std::shared_ptr<LightModel> MessageForMailto(const QString& urlText) const;
  std::shared_ptr<LightModel> MessageForMailLink(const QString& title, const QString& link) const;
  std::shared_ptr<LightModel> MessageForFiles(const QStringList& paths) const;
  // Fills the message from the record; attachments only from the extension channel and only
  // attachable paths. Returns the texts of what was dropped.
  QStringList FillFromExtensionMessage(const std::shared_ptr<LightModel>& message, const ExtensionMessage& record,
                                       CommandOrigin origin) const;

  // ---- Operations ----
  void NewWindowMessage();
  void NewWindowMessageForAddress(const std::shared_ptr<AddressModel>& address);
  void NewWindowMessageForMailto(const QString& urlText);
  void NewWindowMessageForCompose(const QString& urlText, CommandOrigin origin);
  // Only the extension channel sends; a public "send" is refused and shown.
  Error NewWindowMessageDirectSend(const QString& urlText, CommandOrigin origin);
  void NewWindowMessageForMailLink(const QString& title, const QString& link);
  // `text`, when given, is the new message's body (plain text).
  void NewWindowMessageForFiles(const QStringList& paths, const QString& text = {});
  // `restored`: the draft came back from the send delay, and its composer counts as edited.
  void EditMessage(const std::shared_ptr<LightModel>& message, bool restored = false);
  void NewWindowMessageForType(qint64 type, const QList<std::shared_ptr<LightModel>>& messages);
  void NewWindowMessageForType(qint64 type, const std::shared_ptr<LightModel>& message);
  // Opens on the main thread and returns at once.
  void NewWindowMessageForType(qint64 type, const std::shared_ptr<LightModel>& message, const QString& text,
                               bool forceExternalWindow, bool restored = false);
  // The open composer documents, in the document controller's order.
  QList<DocumentInfo> ComposerDocuments() const;

 private:
  void openComposer(qint64 type, const std::shared_ptr<LightModel>& message, const QString& text,
                    bool forceExternalWindow, bool restored);
  void tell(const QString& text) const;

  Hooks hooks_;
};

}  // namespace skylark
