// A script's message handed over to the program: written on in a composer, or completed and sent
// at once through the outbox. The message is a value until then: the compose path stores nothing
// but the composer's own draft, the send path nothing but the outbox's row. Its files are checked
// and read when it is handed over (a regular, readable file of known size), so a FIFO, a device or
// a file changed later never reaches the message; plain text is escaped before it becomes HTML.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/AccountReferences.h"
#include "platform/foundation/Error.h"
#include "send/OutgoingMessage.h"
#include "send/ReplyRules.h"

namespace skylark {

class DispatchQueue;
class LightModel;

struct ScriptedRecipient {
  QString address;
  QString name;
};

// What a script fills in; every field may be left out.
struct ScriptedMessage {
  std::optional<QString> subject;
  std::optional<QString> sender;  // an address
  std::optional<QString> contents;      // plain text
  std::optional<QString> htmlContents;  // HTML; with it the plain contents are dropped
  std::optional<QString> signature, htmlSignature;
  QList<ScriptedRecipient> to, cc, bcc;
  QStringList attachments;  // paths of files
};

class ScriptedHandover {
 public:
  // The files of one message together; a larger set is refused.
  static constexpr qint64 kMaxFilesBytes = 100LL * 1024 * 1024;

  struct Hooks {
    // The registry's look-up, the account bar's selection and the sender preferences, now.
    std::function<ReplyWorld()> world;
    // Opens a composer of the type for the prepared message (it returns at once).
    std::function<void(qint64 type, const std::shared_ptr<LightModel>& message)> openComposer;
    // Puts the message into the outbox without the send delay; `done` on the main thread.
    std::function<void(OutgoingMessage message, std::function<void(Error)> done)> sendNow;
    // The identity's signature block as a new message's body ends with it; empty: none.
    std::function<QString(const AccountNameMail& identity)> signatureBlock;
    // Where the files are read; empty: the background queue.
    std::shared_ptr<DispatchQueue> files;
  };

  explicit ScriptedHandover(Hooks hooks);

  // Both are called on the main thread and return at once; the files are read off it. `done` on
  // the main thread: an error names what was refused, and then nothing was opened or sent.
  // Compose: a composer of type 9 opens with the message; its files are carried in by it.
  void compose(const ScriptedMessage& message, std::function<void(Error)> done);
  // Send: the identity by the script's sender (ScriptedSendChoice), its automatic Cc or Bcc and a
  // signature, enqueued at once; done once the outbox holds it.
  void send(const ScriptedMessage& message, std::function<void(Error)> done);

  // ---- Pure pieces ----
  // The composer's prefill: subject, sender, the recipients with an address, the signature, the
  // bodies (plain contents stay plain; the HTML body is their escaped form) and the files. Its
  // account is that of the sender's identity, else the first real account. Stored nowhere.
  static std::shared_ptr<LightModel> prefill(const ScriptedMessage& message, const ReplyWorld& world);
  // The message sent from the identity, without its files: the automatic copy added, the body
  // ending with the script's signature, else with `signatureBlock` (HTML). None, with the
  // reason, when it has no recipient or an address that cannot be sent to.
  static std::optional<OutgoingMessage> outgoing(const ScriptedMessage& message, const AccountNameMail& identity,
                                                 const QString& signatureBlock, Error* error);
  // Each file read whole as an attachment named after its path's last component, in order; the
  // first one refused ends it with its reason (blocks on the disk).
  static std::optional<QList<MCOAttachmentPtr>> readFiles(const QStringList& paths, qint64 cap, Error* error);
  // Whether each path is a regular file the user can read, the sizes in all under the cap.
  static Error checkFiles(const QStringList& paths, qint64 cap);

 private:
  std::shared_ptr<DispatchQueue> fileQueue() const;
  Hooks hooks_;
};

}  // namespace skylark
