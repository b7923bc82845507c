// An IMAP account of a loopback Dovecot user, made the program's way for the controller's
// commands: the account object of the registry's factory, quiet (no polls, attachments only when
// asked for), its store open and its connections started; the back ends the commands reach are
// the account objects' own.
#pragma once

#include "support/InstallKeyForTesting.h"
#include "LogicTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/logic/ImapContentCommands.h"
#include "backends/imap/ImapAccountObject.h"

namespace skylark::logictest {

struct LiveImapAccount {
  // `imapPort`: where the account reads its mail (a fault proxy, say); the user's Dovecot when 0.
  LiveImapAccount(Bench& bench, int user, int imapPort = 0) {
    // The back end's own neighbours do nothing here: the commands announce through their own.
    ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {std::make_shared<ImapSyncNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
    bench.parts->imapBackends = ImapContentCommands::accountObjectBackend;
    account = accountstest::serverAccount(user);
    if (!std::dynamic_pointer_cast<ImapAccountObject>(account)) return;
    if (imapPort > 0) account->provider()->setRPort(imapPort);
    account->updateSettings([](AccountSettings& s) {
      s.inboxRefreshTimex = 0;
      s.foldersRefreshTimex = 0;
      s.downloadAttachments = false;
    });
    if (!account->CreateAccount() || !account->OpenStore().ok()) return;
    account->LoadConnectionInternal();
    started = true;
  }
  // The connections end before the account goes: a pool thread never outlives what it works on.
  ~LiveImapAccount() {
    if (account) {
      if (const auto object = std::dynamic_pointer_cast<ImapAccountObject>(account)) object->StopUpdate();
      account->StopConnections();
      EXPECT_TRUE(account->CloseDb().ok());
    }
    ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting());
  }
  LiveImapAccount(const LiveImapAccount&) = delete;
  LiveImapAccount& operator=(const LiveImapAccount&) = delete;

  // The account's stored INBOX message of the uid; null when there is none.
  LightModelPtr inboxMessage(uint32_t uid) const {
    const FolderPtr inbox = account ? account->GetStandardFolder(kFolderInbox) : nullptr;
    return inbox ? inbox->MessageForUid(uid) : nullptr;
  }

  AccountModelPtr account;
  bool started = false;  // made, stored and its first round fetched
};

}  // namespace skylark::logictest
