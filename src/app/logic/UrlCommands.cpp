// Taking links apart and running their commands.
#include "app/logic/UrlCommands.h"

#include <QUrl>

#include <atomic>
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

// The hooks become one shared, const object that queued blocks refer to only weakly. The member is
// its lasting owner, so destroying the commands turns blocks still waiting on a queue into no-ops.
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

// A number too large for 64 bits also fails the conversion and gives 0, as "12x" does. A negative
// number passes through unchanged.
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
  // The block below fills this by reference, so the result depends on inDatabase running it before
  // returning. With no database connection it stays -1, and the check for a positive row id turns
  // that into a null message.
  qint64 rowid = -1;
  data->inDatabase([&](DbConnection* db) {
    if (db) rowid = MessageIntake::GetRowIdForMessageId(*db, messageId);
  });
  return rowid > 0 ? account->LightMessageForRowId(rowid) : nullptr;
}

// A missing variable, a value that does not decode and an unset findMessage hook all end in the
// same null, which the commands answer as "not found".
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

namespace {

// The answer a command gives at most once; a command without one answers nobody.
UrlCommands::Answer once(UrlCommands::Answer answer) {
  // An empty answer is replaced by a callable that does nothing, so the code further on can call
  // it without a check.
  if (!answer) return [](const UrlCommands::Verdict&) {};
  // The flag is shared because std::function copies its target: the copies held by a waiting block
  // and a background block must see the same one. The atomic exchange lets just the first call
  // through, whichever thread it comes from.
  auto given = std::make_shared<std::atomic<bool>>(false);
  return [answer = std::move(answer), given](const UrlCommands::Verdict& verdict) {
    if (!given->exchange(true)) answer(verdict);
  };
}

QString notFound() { return L("The message was not found in Skylark."); }

}  // namespace

UrlCommands::Outcome UrlCommands::getUrl(const QString& text, CommandOrigin origin, Answer answer) {
  Answer reply = once(std::move(answer));
  {
    // The check and the append share one lock. If accountsLoaded() could swap the list between
    // them, the link would land in a list that nobody runs again.
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      // A link that starts the program arrives before the accounts exist; it runs once they do.
      waiting_.append([this, text, origin, reply] { run(text, origin, reply); });
      return Outcome::Queued;
    }
  }
  // Runs with the mutex released, since the hooks are foreign code that may call back into
  // getUrl() or loaded(), and std::mutex is not recursive.
  return run(text, origin, reply);
}

void UrlCommands::whenLoaded(Block block) {
  {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      waiting_.append(std::move(block));
      return;
    }
  }
  // Outside the lock for the same reason as in getUrl(): the block may use this object again.
  block();
}

void UrlCommands::accountsLoaded() {
  QList<Block> waiting;
  {
    std::lock_guard lock(mutex_);
    // A repeated call finds the flag set and leaves, so the kept blocks run once.
    if (loaded_) return;
    loaded_ = true;
    waiting.swap(waiting_);
  }
  // The blocks run from a local list with the flag already set. A block that itself calls getUrl()
  // or whenLoaded() is therefore served at once and does not change the list being walked.
  for (const Block& block : waiting) block();
}

void UrlCommands::handleMailLink(const QString& title, const QString& link) {
  if (hooks_->mailLink) hooks_->mailLink(title, link);
}

// With a queue this returns before the block has run, so the caller's Outcome is known before the
// verdict. Without one the block, and its answer, finish inside the call.
void UrlCommands::onBackground(std::function<void(const Hooks&)> block) {
  if (!hooks_->background) return block(*hooks_);
  hooks_->background->async([weak = HooksRef(hooks_), block = std::move(block)] {
    if (const auto hooks = weak.lock()) block(*hooks);
  });
}

// Static, with the weak reference passed in, because it is called from background blocks that may
// outlive the object and so must not use `this`.
void UrlCommands::onMain(const Hooks& hooks, HooksRef weak, std::function<void(const Hooks&)> block) {
  // Without a background queue everything runs inside the call, on the caller's thread.
  if (!hooks.background) return block(hooks);
  KScheduler::shared().dispatchMain([weak = std::move(weak), block = std::move(block)] {
    if (const auto hooks = weak.lock()) block(*hooks);
  });
}

UrlCommands::Outcome UrlCommands::refuse(const QString& command, const Answer& answer) {
  const QString text = L("A link asked Skylark to \"%1\" a message. Links from other programs and web pages "
                         "cannot do that; nothing was done.").arg(command);
  if (hooks_->notice) hooks_->notice(text);
  answer(Verdict::refused(text));
  return Outcome::Refused;
}

// Outcome::Run means that the command was accepted, not that it succeeded: a message that cannot
// be found still returns Run, and the failure reaches the caller through the answer alone. Each
// path gives an answer, including the ignored and refused ones.
UrlCommands::Outcome UrlCommands::run(const QString& text, CommandOrigin origin, const Answer& answer) {
  const std::optional<Parts> parts = parse(text);
  const auto ignored = [&answer] {
    answer(Verdict::refused(L("Skylark does not know this command.")));
    return Outcome::Ignored;
  };
  if (!parts) return ignored();
  if (parts->scheme == QLatin1String("mailto")) {
    if (hooks_->mailto) hooks_->mailto(text);
    answer(Verdict::done());
    return Outcome::Run;
  }
  if (parts->scheme != QLatin1String("skylark")) return ignored();
  const QString& host = parts->host;
  const bool extension = origin == CommandOrigin::Extension;

  if (host == commandMessage) {
    // The look-up waits for the account's database and index, which a sync keeps busy: never on
    // the main thread. The selection is the main thread's.
    onBackground([weak = HooksRef(hooks_), text, answer](const Hooks& hooks) {
      const LightModelPtr m = messageForUrl(hooks, text);
      if (!m) return answer(Verdict::refused(notFound()));
      // Answered once the message is found. The selection is queued to the main thread afterwards,
      // so the verdict does not wait for it.
      answer(Verdict::done(m->messageId()));
      if (hooks.selectMessage) onMain(hooks, weak, [m](const Hooks& h) { h.selectMessage(m); });
    });
    return Outcome::Run;
  }
  if (host == commandArchive || host == commandDelete) {
    // The origin is checked before anything is queued, so a refused link causes no look-up in any
    // account.
    if (!extension) return refuse(host, answer);
    archiveOrDelete(text, host == commandArchive, answer);
    return Outcome::Run;
  }
  if (host == commandCompose) {
    // Captures values and no `this`, as the block may run after the object is gone. The origin
    // travels along so that the compose hook can tell a public link from a companion's.
    onBackground([text, origin, answer](const Hooks& hooks) {
      if (hooks.activate) hooks.activate();
      if (hooks.compose) hooks.compose(text, origin);
      answer(Verdict::done());
    });
    return Outcome::Run;
  }
  if (host == commandSend) {
    if (!extension) return refuse(host, answer);
    onBackground([text, origin, answer](const Hooks& hooks) {
      // A missing send hook is turned into an ordinary error, so it is reported and answered on
      // the same path as a failed send.
      const Error sent = hooks.send ? hooks.send(text, origin)
                                    : Error(QStringLiteral("UrlCommands"), 1, L("Sending from other programs needs the outbox."));
      reportError(sent, QStringLiteral("sending the message of a link"));
      answer(sent.ok() ? Verdict::done() : Verdict::refused(sent.description));
    });
    return Outcome::Run;
  }
  if (host == commandReply || host == commandOpen) {
    // Reply and open share the look-up below, but only reply is limited to companions; open
    // accepts any origin.
    if (host == commandReply && !extension) return refuse(host, answer);
    const bool reply = host == commandReply;
    onBackground([text, reply, answer](const Hooks& hooks) {
      const LightModelPtr m = messageForUrl(hooks, text);
      if (!m) return answer(Verdict::refused(notFound()));
      if (reply && hooks.reply) hooks.reply({m});
      if (!reply && hooks.open) hooks.open(m);
      answer(Verdict::done(m->messageId()));
    });
    return Outcome::Run;
  }
  return ignored();
}

void UrlCommands::archiveOrDelete(const QString& text, bool archive, const Answer& answer) {
  // The code serves twice: as the folder to archive from and as the folder to refresh afterwards.
  // With 7, an archive takes the message out of folder 7, then that folder is refreshed after the
  // pause. With 0 the archive hook gets 0 and no refresh follows. A delete uses it for the refresh
  // alone.
  const qint64 code = folderStandardId(text);
  onBackground([text, code, archive, answer](const Hooks& hooks) {
    const LightModelPtr message = messageForUrl(hooks, text);
    if (!message) return answer(Verdict::refused(notFound()));
    if (archive) {
      // A count of 0 is the archive hook's sign of failure; returning here also skips the pause
      // and the refresh.
      if (!hooks.archive || hooks.archive({message}, code) == 0)
        return answer(Verdict::refused(L("The message could not be archived from that folder.")));
    } else if (hooks.moveToStandardFolder) {
      hooks.moveToStandardFolder({message}, kFolderTrash);
    }
    // Answered before the pause, so the companion does not wait the extra second.
    answer(Verdict::done(message->messageId()));
    if (code == 0) return;
    // The wait blocks the thread running this block: the background queue's, or the caller's when
    // there is no queue. The hooks stay alive meanwhile, because onBackground() holds a strong
    // reference while the block runs.
    if (hooks.pause) hooks.pause(std::chrono::seconds(1));
    else std::this_thread::sleep_for(std::chrono::seconds(1));
    const FolderPtr folder = hooks.standardFolder ? hooks.standardFolder(message, code) : nullptr;
    if (folder && hooks.refreshMails) hooks.refreshMails(folder);
  });
}

}  // namespace skylark
