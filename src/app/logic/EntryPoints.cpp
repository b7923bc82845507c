// Routing a launch's links and files and the companions' commands to the controller.
#include "app/logic/EntryPoints.h"

#include <QFileInfo>

#include "accounts/AccountsController.h"
#include "app/logic/AccountDetailSettings.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/ExtensionChannel.h"
#include "app/logic/LaunchArguments.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/logic/ReaderWindows.h"
#include "shared/extension_data/ShareRequest.h"
#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "core/QuillDispatch.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Turns what reaches the program from outside, launch arguments and the companions' commands, into
// calls on the link handler, the file opener and the hooks. Links go to links_ with an origin,
// Public from the command line and Extension from the channel, while files, attachments and shares
// go through links_.whenLoaded first. forLogic builds the composer and reader commands, wires the
// hooks to them and arranges for accountsLoaded to be called after start-up. links_ and files_ are
// made from parts of hooks_, so hooks_ has to be declared before both.
EntryPoints::EntryPoints(Hooks hooks) : hooks_(std::move(hooks)), links_(hooks_.links), files_(hooks_.files) {}

EntryPoints::~EntryPoints() = default;

// Several problems become one notice with a line for each; an empty list shows nothing.
void EntryPoints::tell(const QStringList& problems) {
  if (!problems.isEmpty() && hooks_.notice) hooks_.notice(problems.join(u'\n'));
}

// Links are passed on directly, since links_ takes them at any time; the other kinds wait in
// whenLoaded. Each shared folder gets a block of its own, so a bad one does not stop the next.
void EntryPoints::openArguments(const QStringList& arguments, const QString& workingDirectory) {
  const LaunchArguments parsed = LaunchArguments::parse(arguments, workingDirectory);
  for (const QString& link : parsed.links) links_.getUrl(link, CommandOrigin::Public);
  if (!parsed.files.isEmpty()) openFiles(parsed.files);
  if (!parsed.attach.isEmpty()) links_.whenLoaded([this, paths = parsed.attach] { attach(paths); });
  for (const QString& folder : parsed.shared) links_.whenLoaded([this, folder] { share(folder); });
}

void EntryPoints::share(const QString& requestFolder) {
  // Only a request folder `--share` made, directly under the share root, is taken.
  const ShareRequest::Read read = ShareRequest::read(requestFolder, hooks_.shareRoot);
  if (!read.ok) return tell({L("%1: not a share request of Skylark.").arg(requestFolder)});
  // A valid request with neither files nor text ends without a word. Text alone is enough to go
  // on, as it becomes the new message's body.
  if (read.files.isEmpty() && read.text.isEmpty()) return;
  if (hooks_.share) hooks_.share(read.files, read.text);
}

// The work is put off because the file hooks reach for the account list, to find an account or to
// add one. `done` may therefore run after this has returned, and it gets the outcome once the
// problems have been told.
void EntryPoints::openFiles(const QStringList& paths, std::function<void(const OpenedFiles::Outcome&)> done) {
  links_.whenLoaded([this, paths, done = std::move(done)] {
    const OpenedFiles::Outcome outcome = files_.SLOpenFiles(paths);
    tell(outcome.problems);
    if (done) done(outcome);
  });
}

void EntryPoints::attach(const QStringList& paths) {
  // Named on our own command line by the user, so any readable file of theirs may go; what is
  // not a readable file is left out and said.
  QStringList files, problems;
  for (const QString& path : paths) {
    // QFileInfo follows symbolic links, so a link to a regular file passes while a folder does
    // not. Given a.txt, a missing b.txt and c.txt, the hook gets a.txt and c.txt and the notice
    // has one line, for b.txt.
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable()) files.append(path);
    else problems.append(L("%1: no such file to attach.").arg(path));
  }
  tell(problems);
  if (!files.isEmpty() && hooks_.attach) hooks_.attach(files);
}

void EntryPoints::accountsLoaded() { links_.accountsLoaded(); }

// On either error return channel_ keeps its earlier value and no clean-up is queued, because the
// new channel stays a local until it listens.
Error EntryPoints::startExtensionChannel(const QString& sharedDataFolder, const QString& serverName) {
  Error error;
  const QString secret = ExtensionChannel::loadOrCreateSecret(sharedDataFolder, &error);
  if (secret.isEmpty()) return error;
  auto channel = std::make_unique<ExtensionChannel>(serverName, secret);
  // Run after the companion has its answer: a command may ask the user something.
  // The command runs on the main queue; its verdict goes back to the companion when it is known.
  channel->setHandler([this, alive = std::weak_ptr<int>(alive_)](const QString& url, ExtensionChannel::Reply reply) {
    MainQueue::shared()->async([this, alive, url, reply] {
      // Tested inside the main-queue block, just before `this` is used, since the object may have
      // gone while the block waited. This relies on the object being destroyed on the main thread.
      // The companion gets an answer in that case too.
      if (!alive.lock()) return reply(false, L("Skylark is quitting."));
      // The Extension origin is what lets these commands send and attach files, which the composer
      // refuses to public links.
      links_.getUrl(url, CommandOrigin::Extension, [reply](const UrlCommands::Verdict& verdict) {
        reply(verdict.ok, verdict.ok ? verdict.id : verdict.reason);
      });
    });
  });
  // The handler is set before this, so the first command to arrive already finds it.
  if (const Error listening = channel->listen(); !listening.ok()) return listening;
  channel_ = std::move(channel);
  // What shares and cancelled compose forms left more than a day ago goes, off the main thread.
  ConcurrentQueue::global(QueuePriority::Background)->async([sharedDataFolder] {
    // With the task running on Tuesday at 10:00, a request left on Monday at 09:00 goes and one
    // from Monday at 11:00 stays. The block captures only the folder's path, so it may outlive
    // this object.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QString& root : {QStringLiteral("/Share"), QStringLiteral("/ShareFull")})
      ShareRequest::removeStale(sharedDataFolder + root, dayAgo);
  });
  return {};
}

// The hooks made here hold the logic core weakly and answer null, zero or nothing once it is gone,
// so the returned object does not keep it alive. The composer and reader commands are held
// strongly by the hooks that call them.
std::shared_ptr<EntryPoints> EntryPoints::forLogic(const std::shared_ptr<LogicCore>& logic,
                                                  const std::function<void(ComposerCommands::Hooks&)>& root) {
  const std::weak_ptr<LogicCore> weak = logic;
  const LogicPorts& ports = logic->ports();
  // Looked up at each call, not once, so a hook sees the account list of that moment; callers must
  // handle null.
  const auto registry = [weak]() -> std::shared_ptr<AccountsController> {
    const auto self = weak.lock();
    return self ? self->accounts() : nullptr;
  };
  const auto prefs = [weak]() -> std::shared_ptr<PreferenceModel> {
    const auto self = weak.lock();
    return self ? self->prefs() : nullptr;
  };
  std::shared_ptr<Dialogs> dialogs = ports.dialogs;
  const auto notice = [dialogs](const QString& text) {
    if (!dialogs) return;
    // Told on the main queue after the request has returned: a link's handling never waits for
    // the user.
    MainQueue::shared()->async([dialogs, text] {
      dialogs->runAlert(AlertSpec{QStringLiteral("Skylark"), text, {L("OK")}, AlertSpec::Style::Informational});
    });
  };

  ComposerCommands::Hooks c;
  c.windows = ports.windows;
  c.dialogs = dialogs;
  c.accountForMail = [registry](const QString& mail) -> AccountModelPtr {
    const auto r = registry();
    return r ? r->GetModelForMail(mail) : nullptr;
  };
  c.notice = notice;
  c.shareFolder = logic->basexGroup() + QStringLiteral("/Share");
  c.dataFolder = DataFolder::root();
  // The forward's download sheet opens the composer once the files are in; the commands are made
  // below, so the sheet reaches them through this holder.
  const auto commands = std::make_shared<std::weak_ptr<ComposerCommands>>();
  c.showForwardPanel = [weak, commands](const LightModelPtr& message) {
    const auto self = weak.lock();
    if (!self) return;
    self->ShowForwardPanel(message, [commands](const LightModelPtr& m) {
      // The holder is weak because the composer's own hooks contain this block: a strong pointer
      // would make the composer own itself and never be freed.
      if (const auto composer = commands->lock()) composer->NewWindowMessageForType(ComposerType::Forward, m, QStringLiteral(""), true);
    });
  };
  // The caller's chance to add or replace composer hooks. It comes after the defaults, so its
  // values win, and before the commands take their copy, after which changes to `c` would not
  // reach them.
  if (root) root(c);
  auto composer = std::make_shared<ComposerCommands>(c);
  *commands = composer;

  ReaderWindows::Hooks r;
  r.windows = ports.windows;
  r.dialogs = dialogs;
  r.markOnClick = [prefs] {
    const auto p = prefs();
    return p ? p->PrefMarkOnClick() : qint64(0);
  };
  r.autoLoadImages = [prefs] {
    const auto p = prefs();
    return p && p->PrefAutoLoadImage();
  };
  auto readers = std::make_shared<ReaderWindows>(r);

  Hooks h;
  h.notice = notice;
  h.attach = [composer](const QStringList& paths) { composer->NewWindowMessageForFiles(paths); };
  h.share = [composer](const QStringList& paths, const QString& text) { composer->NewWindowMessageForFiles(paths, text); };
  h.shareRoot = logic->basexGroup() + QStringLiteral("/Share");
  h.newMessageTo = [composer](const AddressPtr& address) { composer->NewWindowMessageForAddress(address); };
  UrlCommands::Hooks& u = h.links;
  u.mailto = [composer](const QString& url) { composer->NewWindowMessageForMailto(url); };
  u.compose = [composer](const QString& url, CommandOrigin origin) { composer->NewWindowMessageForCompose(url, origin); };
  u.send = [composer](const QString& url, CommandOrigin origin) { return composer->NewWindowMessageDirectSend(url, origin); };
  u.mailLink = [composer](const QString& title, const QString& link) { composer->NewWindowMessageForMailLink(title, link); };
  u.open = [readers](const LightModelPtr& m) { readers->ReadWindowMessageFromMessage(m, false); };
  // The companions' archive, delete and reply run the program's own message commands, as the
  // menus do.
  u.archive = [weak](const QList<LightModelPtr>& messages, qint64 from) {
    const auto self = weak.lock();
    return self ? self->messageOps().ArchiveMessagesFromStandardFolder(messages, from) : 0;
  };
  u.moveToStandardFolder = [weak](const QList<LightModelPtr>& messages, qint64 code) {
    if (const auto self = weak.lock()) self->messageOps().MoveMessagesLogic(messages, code);
  };
  u.reply = [composer](const QList<LightModelPtr>& messages) {
    // Composers open on the main thread, so the call is moved there whatever thread the reply
    // command runs on.
    QuillDispatch::DispatchOnMainThread([composer, messages] { composer->NewWindowMessageForType(ComposerType::Reply, messages); });
  };
  u.refreshMails = [weak](const FolderPtr& folder) {
    if (const auto self = weak.lock()) self->RefreshMails(folder);
  };
  u.activate = [windows = ports.windows] {
    if (windows) QuillDispatch::DispatchOnMainThread([windows] { windows->showMainWindow(); });
  };
  u.findMessage = [registry](const QString& mail, const QString& messageId) -> LightModelPtr {
    const auto r = registry();
    return r ? UrlCommands::findInRegistry(*r, mail, messageId) : nullptr;
  };
  u.standardFolder = [](const LightModelPtr& m, qint64 code) -> FolderPtr {
    // A null message, one without an account, and an account that is not an AccountModel all end
    // in a null folder.
    const AccountModelPtr account = m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr;
    return account ? account->GetStandardFolder(code) : nullptr;
  };
  u.notice = notice;
  u.background = ConcurrentQueue::global(QueuePriority::Background);

  OpenedFiles::Hooks& f = h.files;
  f.realAccount = [registry]() -> AccountModelPtr {
    const auto r = registry();
    return r ? r->GetRealAccount() : nullptr;
  };
  f.readEmlMessage = [readers](const LightModelPtr& m) { readers->ReadWindowMessageFromEmlMessage(m); };
  f.newMessageForFiles = [composer](const QStringList& paths) { composer->NewWindowMessageForFiles(paths); };
  f.importAccount = [registry](const AccountModelPtr& account) -> Error {
    const auto r = registry();
    if (!r) return Error(kSkylarkErrorDomain, 1, L("No account list is open."));
    if (!r->AddModel(account)) {
      // Read straight after the failed AddModel. If it holds no error, returning it would look
      // like success to the caller, so code 2 takes its place.
      const Error why = r->lastError();
      return why.ok() ? Error(kSkylarkErrorDomain, 2, L("The account could not be stored.")) : why;
    }
    return {};
  };
  f.dialogs = dialogs;

  // `h` is moved from here, and `u` and `f` refer into it, so any hook has to be set above this
  // line.
  auto entry = std::make_shared<EntryPoints>(std::move(h));
  entry->readers_ = readers;
  entry->composer_ = composer;
  // The kept commands run on the main thread, as a link arriving then would.
  logic->whenStarted([weakEntry = std::weak_ptr<EntryPoints>(entry)] {
    // Both blocks hold the entry object weakly: if it is dropped before start-up ends, nothing is
    // released and nothing runs.
    MainQueue::shared()->async([weakEntry] {
      if (const auto e = weakEntry.lock()) e->accountsLoaded();
    });
  });
  return entry;
}

}  // namespace skylark
