#include "app/root/StartedBuilder.h"

#include <QCoreApplication>

#include "accounts/AccountServices.h"
#include "accounts/AccountWatchers.h"
#include "accounts/AccountsController.h"
#include "app/services/AppAccountSharing.h"
#include "app/services/ScriptingBus.h"
#include "platform/foundation/DataFolder.h"
#include "model/LightModel.h"
#include "app/outbox/AppComposerPorts.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/outbox/AppOutbox.h"
#include "app/logic/ComposerCommands.h"
#include "ui/reader/BodyLayoutController.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ExtensionChannel.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/SpareEditor.h"
#include "contacts/store/AddressStore.h"
#include "core/Localized.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "platform/web/MailWebProfile.h"

namespace skylark {

namespace {

// The selection others may read is bounded, as every answer is.
constexpr int kMaxSelectedUrls = 10000;

ScriptingBus::Ports scriptingBusPorts(const std::weak_ptr<AppLogic>& weak) {
  ScriptingBus::Ports p;
  if (const auto logic = weak.lock()) p.dialogs = logic->ports().dialogs;
  p.world = [weak] { return replyWorldNow(weak); };
  p.selectedMessageUrls = [weak] {
    QStringList urls;
    const auto logic = weak.lock();
    const auto focus = logic ? logic->ports().focus : nullptr;
    if (!focus) return urls;
    for (const auto& m : focus->selectedMessages(FocusProvider::Table::MessageList, false)) {
      if (urls.size() >= kMaxSelectedUrls) break;
      if (const QString url = m ? ScriptingBus::messageUrl(m->messageId()) : QString(); !url.isEmpty()) urls << url;
    }
    return urls;
  };
  p.dataFolder = DataFolder::root();
  p.busAddress = qEnvironmentVariable("SKYLARK_SCRIPTING_BUS");
  return p;
}

}  // namespace

StartedParts::StartedParts() = default;
StartedParts::~StartedParts() = default;
StartedParts::StartedParts(StartedParts&&) noexcept = default;
StartedParts& StartedParts::operator=(StartedParts&&) noexcept = default;

StartedParts buildStarted(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<AccountsController>& registry,
                          const std::shared_ptr<AddressStore>& addresses, const std::shared_ptr<SpareEditor>& spareEditor,
                          const std::shared_ptr<MailWebProfile>& web) {
  StartedParts parts;
  const std::weak_ptr<AppLogic> weak = logic;
  if (registry) parts.watchers = AccountWatchers::Start(registry);
  // Spelling in the body being written follows Autocorrection, in the system's language.
  if (const auto prefs = logic->prefs(); prefs && web) {
    web->setSpellChecking(prefs->PrefUseAutocorrection());
    prefs->addChangeObserver([weak = std::weak_ptr<PreferenceModel>(prefs), web](PrefKey key) {
      const auto p = weak.lock();
      if (p && key == PrefKey::useAutocorrection && QCoreApplication::instance())
        web->setSpellChecking(p->PrefUseAutocorrection());
    });
  }
  // Messages stored before the address store gave sender ids get theirs in the background,
  // pausing while the account's sync runs.
  if (registry && addresses)
    for (const auto& account : registry->RealAccountsWithLocal())
      if (account)
        addresses->backfillLater(account->store(), [weak = std::weak_ptr(account)] {
          const auto a = weak.lock();
          return a && AccountServices::shared()->connections && a->isWorking();
        });
  logic->setEntryPoints(EntryPoints::forLogic(logic, [weak, box = std::weak_ptr<AppOutbox>(logic->outbox())](ComposerCommands::Hooks& c) {
    // No account prefers the inline quick reply to a window: a reply opens a composer.
    c.prefersQuickReply = [](const LightModelPtr&) { return false; };
    c.replyAllPreferred = [weak] {
      const auto self = weak.lock();
      return self && self->prefs() && self->prefs()->PrefUseReplayAll();
    };
    c.quickReply = [weak](int kind, const LightModelPtr& message) {
      const auto self = weak.lock();
      const auto conversation = self ? self->conversation() : nullptr;
      if (!conversation || !message) return;
      QuickReplyRecord record;
      record.type = kind;
      conversation->quickReplyShow(message, record);
    };
    c.raiseComposerOf = [](const LightModelPtr& draft) { return ComposerWindow::raiseWriting(draft); };
    // The companion's message goes through the outbox like any other; a refusal is shown.
    c.directlySend = directSendPort(box, [notice = c.notice](const QString& why) {
      if (notice) notice(QStringLiteral("%1 %2").arg(L("The message was not sent:"), why));
    });
    c.cancelSend = [weak](const LightModelPtr& message) {
      const auto self = weak.lock();
      if (!self || !self->outbox() || !message) return;
      self->outbox()->cancel({message}, [](const QString& why) {
        if (!why.isEmpty()) SystemLog(kLogWordError, QStringLiteral("Cancel Send: %1").arg(why));
      });
    };
  }));
  // A script's message reaches the composers and the outbox through the hand-over; other programs
  // reach it over the session bus (or the one SKYLARK_SCRIPTING_BUS names), a send only after
  // the user's confirmation.
  parts.scriptedHandover = std::make_shared<ScriptedHandover>(scriptedHandoverHooks(weak));
  parts.scriptingHost = std::make_shared<ScriptingBus>(scriptingBusPorts(weak));
  parts.accountSharing = std::make_shared<NoAccountSharing>();
  if (const Error listening = parts.scriptingHost->listen(parts.scriptedHandover); !listening.ok())
    SystemLog(kLogWordDebug, QStringLiteral("Scripts: %1").arg(listening.description));
  // Without the channel the companions cannot reach the program; the program itself still works.
  if (const Error channel = logic->entryPoints()->startExtensionChannel(logic->basexGroup(), ExtensionChannel::defaultServerName());
      !channel.ok())
    SystemLog(kLogWordError, QStringLiteral("The companions' channel: %1").arg(channel.description));
  if (spareEditor) spareEditor->start();
  return parts;
}

}  // namespace skylark
