// The preferences window's side in the program.
#include "app/services/AppPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QApplication>
#include <QAudioOutput>
#include <QDir>
#include <QFileDialog>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QFileInfo>
#include <QStandardPaths>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/logic/Desktop.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KWindow.h"
#include "accounts/AccountServices.h"
#include "accounts/GoogleOAuth.h"
#include "platform/foundation/NotificationCenter.h"
#include "accounts/ProviderModel.h"
#include "accounts/ProfileIcons.h"
#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopRebuild.h"
#include "core/Localized.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/ui/KOpenPanel.h"
#include "settings/accounts/AccountMangeView.h"
#include "settings/accounts/AccountOrder.h"
#include "settings/accounts/ConfigController.h"
#include "settings/setup/AddAccountController.h"
#include "settings/setup/AddLocalView.h"
#include "settings/prefs/PreferencesWindow.h"
#include "settings/prefs/PreferencesWindowModel.h"

namespace skylark {

// Connects the preferences window to the running program through function ports, which makePorts
// fills whenever open has to create the window. AppLogic is held weakly, and the closures that use
// it lock it at each call, so that they return empty or do nothing once it is gone.
// fillAccountPorts serves the accounts pane, and sheetPorts the account sheet, built anew at each
// edit. Some closures capture this object, which therefore has to outlive the window; its
// destructor deletes the window. What the setters provide has to be set before open, because the
// ports take copies.
AppPreferences::AppPreferences(std::weak_ptr<AppLogic> logic, std::shared_ptr<ConfigServicesController> services)
    : logic_(std::move(logic)), model_(std::make_shared<PreferencesWindowModel>()), services_(std::move(services)) {
  std::weak_ptr<AppLogic> weak = logic_;
  controller_ = std::make_shared<ConfigController>([weak](const QString& name) {
    if (const auto l = weak.lock()) l->PostNotification(name);
  });
}

// The player is a child of qApp and would otherwise live as long as the application. Either
// pointer may be null when the window was not opened or no sound was previewed, and deleting null
// does nothing.
AppPreferences::~AppPreferences() {
  delete window_.data();
  delete player_.data();
}

// An empty busAddress means the session bus. The answer comes at most once, and not at all after
// an error or 5000 ms without a reply, so the caller has to start from the state without the hint.
void AppPreferences::askNotificationActions(std::function<void(bool)> answer, const QString& busAddress) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
  // Asked without waiting: a server that never answers leaves the hint hidden, nothing hangs.
  const QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                                   : QDBusConnection::connectToBus(busAddress, QStringLiteral("skylark-preferences"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QStringList> reply = *w;
    // The watcher is still emitting its own signal here, so it can only be deleted later, from the
    // event loop. The reply was copied out of it first.
    w->deleteLater();
    // No server, or one that fails to answer, is told apart from one without buttons: only a
    // server's own list of capabilities shows the hint.
    if (reply.isError()) return;
    const QStringList caps = reply.value();
    // A list of more than 256 entries is taken as one without buttons, whatever it contains.
    answer(caps.size() <= 256 && caps.contains(QStringLiteral("actions")));
  });
}

// The folder counts before the name, and the name before the suffix: "message.wav" in the first
// data folder wins over "message-new-email.oga" in the second. An empty string means that none was
// found.
QString AppPreferences::desktopNewMailSound() {
  for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    for (const char* name : {"message-new-email", "message-new", "message"}) {
      for (const char* suffix : {".oga", ".ogg", ".wav"}) {
        const QString path = base + QStringLiteral("/sounds/freedesktop/stereo/") + QLatin1String(name) + QLatin1String(suffix);
        if (QFileInfo(path).isFile()) return path;
      }
    }
  }
  return {};
}

// The name "default" is played by the media player, any other by the program's sounds port.
// Without that port nothing plays, "default" included. The closure uses player_, so it must not be
// called after this object is gone.
std::function<void(const QString&)> AppPreferences::soundPreview() const {
  std::weak_ptr<AppLogic> weak = logic_;
  return [this, weak](const QString& name) {
    const auto l = weak.lock();
    const auto sounds = l ? l->ports().sounds : nullptr;
    if (!sounds) return;
    if (name == QStringLiteral("default")) {
      // The desktop's own sound is Ogg: the media player plays it; ours are tones of our own.
      const QString path = desktopNewMailSound();
      if (path.isEmpty()) return;
      // Made at the first preview and kept, as playing goes on after this function returns. Using
      // one player also means that a second click sets a new source instead of playing over the
      // first.
      if (!player_) {
        player_ = new QMediaPlayer(qApp);
        player_->setAudioOutput(new QAudioOutput(player_));
      }
      player_->setSource(QUrl::fromLocalFile(path));
      player_->play();
      return;
    }
    sounds->playSound(name, std::nullopt);
  };
}

// An empty maker, such as paneMaker gives when plug-ins are off, adds no pane. Call this before
// the window is made: makePorts copies the maker, and a later one would not reach an open window.
void AppPreferences::setPluginsView(std::function<QWidget*()> make) {
  pluginsView_ = std::move(make);
  if (pluginsView_) model_->addPluginsPane();
}

// prefs and defaults are read from the logic once, here, and are null if it is already gone. The
// identities port, by contrast, asks the registry at each call and so sees accounts added since.
PrefsPorts AppPreferences::makePorts() const {
  PrefsPorts ports;
  ports.pluginsView = pluginsView_;
  const auto logic = logic_.lock();
  ports.prefs = logic ? logic->prefs() : nullptr;
  ports.usage = [](const QString& event) { LogController::sharedcontroller().TrackEventVersionActionPreference(event); };
  ports.usageWithLabel = [](const QString& action, const QString& label) {
    LogController::sharedcontroller().TrackEventVersionAction(action, label);
  };
  ports.defaults = logic ? &logic->userDefaults() : nullptr;
  std::weak_ptr<AppLogic> weak = logic_;
  QPointer<PreferencesWindow> window = window_;
  // Exactly one of the two signals answers a closed dialog: the chosen folder, or an empty string
  // when the user cancels. Nobody keeps the pointer, so WA_DeleteOnClose is what frees the dialog.
  ports.chooseFolder = [](std::function<void(const QString&)> answer) {
    auto* dialog = new QFileDialog(nullptr, QObject::tr("Choose Directory"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Select"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& folder) { answer(folder); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] { answer(QString()); });
    dialog->open();  // returns at once
  };
  ports.notificationActions = [](std::function<void(bool)> answer) { askNotificationActions(std::move(answer)); };
  ports.playSound = soundPreview();
  ports.services = services_;
  ports.directory = directory_;
  ports.identities = [weak] {
    QList<PrefsIdentity> out;
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    if (!registry) return out;
    // "Name <address>", as the identity will stand in From; a local account sends nothing.
    auto title = [](const QString& name, const QString& mail) {
      // "Ann" with the address m gives "Ann <m>"; a name of spaces only gives plain m, without
      // brackets.
      return name.trimmed().isEmpty() ? mail : name + QStringLiteral(" <") + mail + QLatin1Char('>');
    };
    for (const auto& account : registry->RealAccounts()) {
      if (!account || account->isLocal()) continue;
      const ProviderPtr provider = account->provider();
      // Each account comes before its own aliases, and the last field tells them apart: false for
      // the account, true for an alias. An account without a provider is still listed, by its
      // address alone.
      out << PrefsIdentity{title(provider ? provider->userName() : QString(), account->mail()), account->mail(), false};
      for (const auto& alias : account->aliascontrollerx().GetArray())
        if (alias) out << PrefsIdentity{title(alias->name, alias->mail), alias->mail, true};
    }
    return out;
  };
  fillAccountPorts(ports.accounts);
  ports.advanced = advanced_;
  return ports;
}

void AppPreferences::fillAccountPorts(AccountsPanePorts& ports) const {
  std::weak_ptr<AppLogic> weak = logic_;
  std::weak_ptr<ConfigController> config = controller_;
  ports.rows = [weak, config] {
    QList<AccountsPaneRow> out;
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    const auto c = config.lock();
    if (!registry) return out;
    // Compared by pointer with each account below. Without a controller it is null, and as null
    // accounts are skipped, no row is then marked as chosen.
    const AccountModelPtr chosen = c ? c->selectedConfigAcc().value() : nullptr;
    QList<AccountModelPtr> shown;
    for (const auto& account : registry->RealAccountsWithDisabled()) {
      if (!account) continue;
      const ProviderPtr provider = account->provider();
      // The account's own description, else the user's name, else the provider's.
      QString title;
      if (provider) {
        // The first text that is not empty stays: with no description and the user name "Ann", the
        // title is "Ann" and the provider's name is not used.
        for (const QString& candidate : {provider->descriptionName(), provider->userName(), provider->name()})
          if (title.isEmpty()) title = candidate;
      }
      out << AccountsPaneRow{account->rowid(), title, account->mail(), account->enabled(), account == chosen};
      shown << account;
    }
    // Reading the rows has this side effect: the controller receives the models behind them, in
    // the same order. An account left out of the rows must be left out here too, or the two lists
    // no longer match.
    if (c) c->setSecureData(shown);
    return out;
  };
  ports.choose = [weak, config](qint64 rowid) {
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    const auto c = config.lock();
    if (registry && c) c->selectedConfigAcc().set(registry->GetModelForIdAllWithDisabled(rowid));
  };
  ports.removeChosen = [weak] {
    if (const auto l = weak.lock()) (void)l->RemoveAccountPanel(WindowRef{WindowRef::Kind::Preferences});
  };
  // Nothing opens while an account panel is already showing, so a double click does not bring up
  // two. The sheet's ports are built at this moment and so pick up the account services as they
  // are now.
  ports.edit = [this, weak, config](qint64 rowid) {
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    const auto c = config.lock();
    if (!registry || !c || c->showingAccountPanel()) return;
    AccountMangeView::showAccountPanel(c, registry->GetModelForIdAllWithDisabled(rowid), sheetPorts(), window_.data());
  };
  ports.enable = [weak](qint64 rowid, bool on) {
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    const AccountModelPtr account = registry ? registry->GetModelForIdAllWithDisabled(rowid) : nullptr;
    // The task below holds the account by shared pointer, so it stays alive until the queue gets
    // to it, even if the registry drops it meanwhile.
    if (!account) return;
    // Switching an account closes or opens its store and connections: on its queue, never here.
    ConcurrentQueue::global(QueuePriority::Background)->async([account, on] { account->EnableDisableAcc(on); });
  };
  ports.reorder = [weak](const QList<qint64>& rowids) {
    const auto l = weak.lock();
    const auto registry = l ? l->accounts() : nullptr;
    if (!registry) return;
    QList<AccountModelPtr> list;
    // The order of the ids is the new order of the accounts. An id that no longer has an account
    // is left out, and the others keep their sequence.
    for (const qint64 id : rowids)
      if (const auto a = registry->GetModelForIdAllWithDisabled(id)) list << a;
    AccountOrder::Ports p;
    // The registry is held strongly here, so a save on the background queue can still write after
    // the logic has gone. post and holdQuit hold the logic weakly and then do nothing.
    p.store = [registry](const AccountModelPtr& a) { return registry->UpdateAccountModel(a, false); };
    p.post = [weak](const QString& name) {
      if (const auto app = weak.lock()) app->PostNotification(Notification(name));
    };
    // Lets the save set stopTermination and clear it again; each hold has to be followed by a
    // release, or the flag stays set.
    p.holdQuit = [weak](bool hold) {
      if (const auto app = weak.lock()) app->stopTermination = hold;
    };
    AccountOrder::saveOrder(list, std::move(p), ConcurrentQueue::global(QueuePriority::Background));
  };
  ports.newAccount = [weak] {
    const auto l = weak.lock();
    if (const auto setup = l ? l->addAccountControllerx() : nullptr) setup->ShowAddAccountFirstlaunch(false);
  };
  ports.importAccounts = [weak] {
    const auto l = weak.lock();
    if (const auto open = l ? l->importAccounts() : nullptr) open();
  };
  // The offline account's sheet, over the preferences window.
  ports.addLocalAccount = [this, weak] {
    AddLocalView::Delegate d;
    // Given as a function, not a pointer, so that the sheet asks for the registry when it needs it
    // and gets null if the logic has gone by then.
    d.registry = [weak] {
      const auto l = weak.lock();
      return l ? l->accounts() : nullptr;
    };
    d.postError = [](const QString& text) { LogController::sharedcontroller().PostErrorString(text); };
    AddLocalView::ShowLocalAccount(std::move(d), window_.data());
  };
}

// Not every port is set: pictures needs the shared account services, and the two contacts ports
// need a Google client. The sheet has to test those before use.
AccountSheetPorts AppPreferences::sheetPorts() const {
  AccountSheetPorts ports;
  std::weak_ptr<AppLogic> weak = logic_;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  ports.registry = [weak] {
    const auto l = weak.lock();
    return l ? l->accounts() : nullptr;
  };
  ports.check = AccountSave::defaultCheck();
  ports.restart = [](const AccountModelPtr& account) {
    // Both the services and their connections may be missing; the account's connection is then
    // simply not loaded again.
    if (const auto services = AccountServices::shared(); services && services->connections) services->connections->LoadConnection(account);
  };
  QPointer<PreferencesWindow> window = window_;
  ports.chooseImage = [window](std::function<void(const QString&)> answer) {
    KOpenPanel::Options o;
    o.title = QStringLiteral("Select Image");
    o.prompt = QStringLiteral("Select");
    o.mimeTypes = KOpenPanel::imageMimeTypes();
    // The window may have been destroyed since the port was made; the tracked pointer is then
    // null, and the panel opens without a parent.
    QWidget* parent = window ? window->window() : nullptr;
    KOpenPanel::begin(parent, o, std::move(answer));
  };
  ports.chooseFolder = [window](std::function<void(const QString&)> answer) {
    KOpenPanel::Options o;
    o.title = L("Select the Apple Mail account, EMLX, EML or MBox folder");
    o.prompt = QStringLiteral("Choose");
    o.startFolder = QDir::homePath();
    o.directories = true;
    // Over the account sheet the button was clicked in, when it is in front.
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : (window ? window->window() : nullptr);
    KOpenPanel::begin(parent, o, std::move(answer));
  };
  if (const auto services = AccountServices::shared())
    ports.pictures = std::dynamic_pointer_cast<ProfileIconController>(services->pictures);
  ports.playSound = soundPreview();
  ports.rebuildPop = [weak](const AccountModelPtr& account, std::function<void()> ended) {
    const auto pop = std::dynamic_pointer_cast<PopAccount>(account);
    if (!pop) {
      // An account of another kind has nothing to rebuild, but the caller is still told that it
      // ended, so that it does not wait for good.
      if (ended) ended();
      return;
    }
    // The account's folders are made anew: a selection among them moves to its new Inbox.
    const auto l = weak.lock();
    const FolderPtr before = l ? l->selectedFolderx() : nullptr;
    // Worked out before the rebuild starts: afterwards the account's folders are new objects, and
    // the old selection would not be found among them.
    const bool ours = before && pop->AllFolders().contains(before);
    pop->LaunchRebuild([weak, pop, ended, ours](const PopRebuildReport&) {
      // Selecting a folder and starting the timer belong to the main thread, so the work moves
      // there whichever thread reports the end. Only a selection that was in this account is
      // moved; one in another account stays.
      MainQueue::shared()->async([weak, pop, ended, ours] {
        if (const auto logic = weak.lock(); logic && ours)
          if (const FolderPtr inbox = pop->GetStandardFolder(kFolderInbox)) (void)logic->SelectFolder(inbox);  // the list follows the selection
        // The sheet stays a moment on its last count, so that it can be read.
        QTimer::singleShot(500, [ended] {
          if (ended) ended();
        });
      });
    });
  };
  ports.rebuildSummary = [](const AccountModelPtr& account) {
    // Only a POP account has a last rebuild; for any other the summary is an empty string.
    const auto pop = std::dynamic_pointer_cast<PopAccount>(account);
    return pop ? pop->lastRebuild().lastLine() : QString();
  };
  // Google's consent for a Gmail account's contacts, when the program has a Google client; once
  // given, the address store imports them at once.
  if (GoogleOAuth::shared().available()) {
    // True also where the question does not arise, for no account, no provider or one without
    // OAuth, so consent is missing only for an OAuth account that has not given it.
    ports.contactsAllowed = [](const AccountModelPtr& account) {
      return !account || !account->provider() || !account->provider()->useOAuth() || GoogleOAuth::contactsAllowed(account->mail());
    };
    ports.allowContacts = [](const AccountModelPtr& account, std::function<void(const QString&)> done) {
      GoogleOAuth::shared().allowContacts(account, [done](Error e) {
        // Posted before done runs, and only on success. The caller gets an empty string for
        // success and the error's description otherwise.
        if (e.ok()) NotificationCenter::defaultCenter().postAsync(Notification(kGoogleContactsAllowed));
        if (done) done(e.ok() ? QString() : e.description);
      });
    };
  }
  ports.usage = [](const QString& event) { LogController::sharedcontroller().TrackEventVersionActionAccount(event); };
  return ports;
}

PreferencesWindow* AppPreferences::window() const { return window_.data(); }

const QWidget* AppPreferences::windowWidget() const { return window_.data(); }

// An existing window is only brought to the front, with the ports it was made with. A new one is
// placed 60 points right of and below the main window's corner: a corner at (100, 80) puts it at
// (160, 140). Without a main window it keeps its default place.
void AppPreferences::open() {
  if (!window_) {
    window_ = new PreferencesWindow(model_, controller_, makePorts());
    // Beside the main window's top-left corner the first time; the user moves it from there.
    if (const auto l = logic_.lock(); l && l->window()) window_->move(l->window()->frameGeometry().topLeft() + QPoint(60, 60));
  }
  window_->makeKeyAndOrderFront();
}

}  // namespace skylark
