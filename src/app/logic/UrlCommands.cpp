// Taking links apart and running their commands.
#include "app/logic/UrlCommands.h"

#include <QUrl>

#include <thread>

#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountsController.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "core/QuillString.h"
#include "core/URLParser.h"
#include "model/LightModel.h"
#include "model/ModelServices.h"
#include "store/AccountStore.h"
#include "store/DbQuill.h"
#include "store/MessageIntake.h"

namespace skylark {

UrlCommands::UrlCommands(Hooks hooks) : hooks_(std::make_shared<const Hooks>(std::move(hooks))) {}

bool UrlCommands::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

std::optional<UrlCommands::Parts> UrlCommands::parse(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  Parts parts;
  parts.scheme = url.scheme().toLower();
  // QUrl lower-cases hosts; the command is compared as it was written, so it is read from the text.
  const qsizetype colon = text.indexOf(u':');
  if (text.mid(colon + 1, 2) == QLatin1String("//")) {
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') ++end;
    parts.host = text.mid(start, end - start);
  }
  return parts;
}

qint64 UrlCommands::folderStandardId(const QString& text) {
  const std::optional<QString> raw = URLParser(text).valueForVariable(QStringLiteral("folderstandardid"));
  if (!raw) return 0;
  bool ok = false;
  const qint64 code = raw->toLongLong(&ok);
  return ok ? code : 0;
}

LightModelPtr UrlCommands::findInRegistry(const AccountsController& registry, const QString& mail,
                                          const QString& messageId) {
  const AccountModelPtr account = registry.GetModelForMail(mail);
  if (!account) return nullptr;
  const AccountStorePtr store = account->store();
  const DbQuillPtr data = store ? store->dbData() : nullptr;
  if (!data) return nullptr;
  qint64 rowid = -1;
  data->inDatabase([&](DbConnection* db) {
    if (db) rowid = MessageIntake::GetRowIdForMessageId(*db, messageId);
  });
  return rowid > 0 ? account->LightMessageForRowId(rowid) : nullptr;
}

LightModelPtr UrlCommands::messageForUrl(const Hooks& hooks, const QString& text) {
  const URLParser parser(text);
  const std::optional<QString> mail = parser.valueForVariable(QStringLiteral("mail"));
  const std::optional<QString> messageId = parser.valueForVariable(QStringLiteral("messageid"));
  if (!mail || !messageId) return nullptr;
  // Escapes decode as UTF-8; a "+" stays a "+".
  const std::optional<QString> decodedMail = quill::URLDecodedString(*mail);
  const std::optional<QString> decodedId = quill::URLDecodedString(*messageId);
  if (!decodedMail || !decodedId || !hooks.findMessage) return nullptr;
  return hooks.findMessage(*decodedMail, *decodedId);
}

UrlCommands::Outcome UrlCommands::getUrl(const QString& text, CommandOrigin origin) {
  {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      // A link that starts the program arrives before the accounts exist; it runs once they do.
      waiting_.append([this, text, origin] { run(text, origin); });
      return Outcome::Queued;
    }
  }
  return run(text, origin);
}

void UrlCommands::whenLoaded(Block block) {
  {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      waiting_.append(std::move(block));
      return;
    }
  }
  block();
}

void UrlCommands::accountsLoaded() {
  QList<Block> waiting;
  {
    std::lock_guard lock(mutex_);
    if (loaded_) return;
    loaded_ = true;
    waiting.swap(waiting_);
  }
  for (const Block& block : waiting) block();
}

void UrlCommands::handleMailLink(const QString& title, const QString& link) {
  if (hooks_->mailLink) hooks_->mailLink(title, link);
}

void UrlCommands::onBackground(std::function<void(const Hooks&)> block) {
  if (!hooks_->background) return block(*hooks_);
  hooks_->background->async([weak = HooksRef(hooks_), block = std::move(block)] {
    if (const auto hooks = weak.lock()) block(*hooks);
  });
}

void UrlCommands::onMain(const Hooks& hooks, HooksRef weak, std::function<void(const Hooks&)> block) {
  // Without a background queue everything runs inside the call, on the caller's thread.
  if (!hooks.background) return block(hooks);
  KScheduler::shared().dispatchMain([weak = std::move(weak), block = std::move(block)] {
    if (const auto hooks = weak.lock()) block(*hooks);
  });
}

UrlCommands::Outcome UrlCommands::refuse(const QString& command) {
  if (hooks_->notice) {
    hooks_->notice(L("A link asked Skylark to \"%1\" a message. Links from other programs and web pages "
                    "cannot do that; nothing was done.").arg(command));
  }
  return Outcome::Refused;
}

UrlCommands::Outcome UrlCommands::run(const QString& text, CommandOrigin origin) {
  const std::optional<Parts> parts = parse(text);
  if (!parts) return Outcome::Ignored;
  if (parts->scheme == QLatin1String("mailto")) {
    if (hooks_->mailto) hooks_->mailto(text);
    return Outcome::Run;
  }
  if (parts->scheme != QLatin1String("skylark")) return Outcome::Ignored;
  const QString& host = parts->host;
  const bool extension = origin == CommandOrigin::Extension;

  if (host == commandMessage) {
    // The look-up waits for the account's database and index, which a sync keeps busy: never on
    // the main thread. The selection is the main thread's.
    onBackground([weak = HooksRef(hooks_), text](const Hooks& hooks) {
      const LightModelPtr m = messageForUrl(hooks, text);
      if (!m || !hooks.selectMessage) return;
      onMain(hooks, weak, [m](const Hooks& h) { h.selectMessage(m); });
    });
    return Outcome::Run;
  }
  if (host == commandArchive || host == commandDelete) {
    if (!extension) return refuse(host);
    archiveOrDelete(text, host == commandArchive);
    return Outcome::Run;
  }
  if (host == commandCompose) {
    onBackground([text, origin](const Hooks& hooks) {
      if (hooks.activate) hooks.activate();
      if (hooks.compose) hooks.compose(text, origin);
    });
    return Outcome::Run;
  }
  if (host == commandSend) {
    if (!extension) return refuse(host);
    onBackground([text, origin](const Hooks& hooks) {
      if (hooks.send) reportError(hooks.send(text, origin), QStringLiteral("sending the message of a link"));
    });
    return Outcome::Run;
  }
  if (host == commandReply) {
    if (!extension) return refuse(host);
    onBackground([text](const Hooks& hooks) {
      if (const LightModelPtr m = messageForUrl(hooks, text); m && hooks.reply) hooks.reply({m});
    });
    return Outcome::Run;
  }
  if (host == commandOpen) {
    onBackground([text](const Hooks& hooks) {
      if (const LightModelPtr m = messageForUrl(hooks, text); m && hooks.open) hooks.open(m);
    });
    return Outcome::Run;
  }
  return Outcome::Ignored;
}

void UrlCommands::archiveOrDelete(const QString& text, bool archive) {
  const qint64 code = folderStandardId(text);
  onBackground([text, code, archive](const Hooks& hooks) {
    const LightModelPtr message = messageForUrl(hooks, text);
    if (!message) return;
    if (archive) {
      if (hooks.archive) hooks.archive({message});
    } else if (hooks.moveToStandardFolder) {
      hooks.moveToStandardFolder({message}, kFolderTrash);
    }
    if (code == 0) return;
    if (hooks.pause) hooks.pause(std::chrono::seconds(1));
    else std::this_thread::sleep_for(std::chrono::seconds(1));
    const FolderPtr folder = hooks.standardFolder ? hooks.standardFolder(message, code) : nullptr;
    if (folder && hooks.refreshMails) hooks.refreshMails(folder);
  });
}

}  // namespace skylark
