// The quick reply's message as the outbox gets it: the typed text is its plain body, the answered
// message's Bcc list is never copied, the subject and the references follow the answered message,
// and the identity is the address the message came to. Trash in Sending takes waiting messages
// out of the outbox and says what stays; the accounts' redo and intake reach the outbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountServices.h"
#include "accounts/AliasList.h"
#include "app/AppOutbox.h"
#include "model/AddressModel.h"
#include "model/LightModelExtension.h"
#include "send/OutboxRedoSink.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

AddressPtr address(const char* mail) { return AddressModel::initWithMailName(QString::fromLatin1(mail), QString()); }

TEST(AppOutbox, AQuickReplyTakesTheTypedTextAndNeverTheAnsweredBccList) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  LightModelPtr answered = LightModel::initVoidExtended();
  answered->setAcc(account);
  answered->setRowid(7);
  const DetailPtr d = answered->extReal();
  d->addr.set(address("friend@example.com"));
  d->to.set(QList<AddressPtr>{address("me@example.org"), address("other@example.com")});
  d->cc.set(QList<AddressPtr>{address("cc@example.com")});
  d->bcc.set(QList<AddressPtr>{address("hidden@example.com")});
  d->_subject.set(QStringLiteral("Lunch\r\non Friday"));
  d->messageId.set(QStringLiteral("lunch@example.com"));
  d->inReplyTo.set(QStringList{QStringLiteral("<first@example.com>")});

  for (const qint64 type : {1, 2}) {
    QuickReplyOutgoing reply{answered, type, QStringLiteral("Yes <b>gladly</b>\nSee you."), QStringLiteral("Yes &lt;b&gt;gladly&lt;/b&gt;<br>See you.")};
    QString why;
    const auto m = AppOutbox::quickReplyMessage(reply, &why);
    ASSERT_TRUE(m) << why.toStdString();
    EXPECT_EQ(m->composerType, 7);
    EXPECT_EQ(m->text, reply.text) << "the typed text as it stands";
    EXPECT_EQ(m->identityAddress, QStringLiteral("me@example.org"));
    EXPECT_TRUE(m->bcc.isEmpty()) << "type " << type << ": the answered message's hidden recipients stay hidden";
    QStringList all;
    for (const auto* list : {&m->to, &m->cc, &m->bcc})
      for (const MCOAddress& a : *list) all << a.mailbox();
    EXPECT_FALSE(all.contains(QStringLiteral("hidden@example.com")));
    EXPECT_FALSE(all.contains(QStringLiteral("me@example.org"))) << "no copy to oneself";
    EXPECT_TRUE(all.contains(QStringLiteral("friend@example.com")));
    EXPECT_TRUE(all.contains(QStringLiteral("cc@example.com"))) << "a reply keeps the Cc list, as reply all does";
    EXPECT_TRUE(m->subject.startsWith(QStringLiteral("Re: Lunch")));
    EXPECT_EQ(m->inReplyTo, QStringList{QStringLiteral("lunch@example.com")});
    EXPECT_EQ(m->references, (QStringList{QStringLiteral("first@example.com"), QStringLiteral("lunch@example.com")}));
    EXPECT_EQ(m->repliedByRowid, 7);
  }
}

TEST(AppOutbox, AMessageWithoutAnAccountIsRefusedWithAReason) {
  LightModelPtr answered = LightModel::initVoidExtended();
  QString why;
  EXPECT_FALSE(AppOutbox::quickReplyMessage({answered, 1, QStringLiteral("Hi"), QStringLiteral("Hi")}, &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST(AppOutbox, TrashInSendingTakesWaitingMessagesOutAndSaysWhatStays) {
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  AppOutbox::Hooks hooks;
  hooks.sendDelay = [] { return 3600.0; };
  auto outbox = AppOutbox::create(hooks);
  const LightModelPtr none = LightModel::initVoidExtended();
  EXPECT_FALSE(outbox->sendingQueue()->EmptySend({none}).ok()) << "not open yet: the stand-in's refusal, for the user";

  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  ASSERT_TRUE(outbox->store() && outbox->scheduler());
  OutgoingMessage m;
  m.accRowId = 1;
  m.identityAddress = QStringLiteral("me@example.org");
  m.to = {MCOAddress::addressWithMailbox(QStringLiteral("you@example.org"))};
  m.subject = QStringLiteral("Trash me");
  // Sent as Send does, after the store's start: then the other rows may be written beside it.
  std::atomic<bool> answered{false};
  Error sendError;
  outbox->send(m, [&](Error e) {
    sendError = e;
    answered = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return answered.load(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(sendError.ok()) << sendError.description.toStdString();
  const QList<OutboxRow> waiting = outbox->store()->rowsIn({OutboxState::kDelayed});
  ASSERT_EQ(waiting.size(), 1);
  const LocalController::Enqueued delayed{waiting.first().rowid, outbox->store()->model(waiting.first().rowid), {}};
  const auto failed = outbox->store()->Enqueue(m, OutboxState::kFailed, 0);
  const auto unknown = outbox->store()->Enqueue(m, OutboxState::kUnknown, 0);
  const auto sent = outbox->store()->Enqueue(m, OutboxState::kSent, 0);
  ASSERT_TRUE(failed.error.ok() && unknown.error.ok() && sent.error.ok());

  EXPECT_TRUE(outbox->sendingQueue()->EmptySend({delayed.model, failed.model, unknown.model}).ok());
  for (const auto* gone : {&delayed, &failed, &unknown}) {
    EXPECT_FALSE(outbox->store()->row(gone->rowid)) << "taken out of the outbox";
    EXPECT_FALSE(QDir(outbox->store()->folderFor(gone->model->extReal()->signId.get().value_or(QString()))).exists());
  }
  // A message the server took is past taking out: said, and kept.
  const Error late = outbox->sendingQueue()->EmptySend({sent.model});
  EXPECT_EQ(late.description, OutboxScheduler::tooLateText());
  EXPECT_TRUE(outbox->store()->row(sent.rowid));
  outbox->close();
}

TEST(AppOutbox, TheAccountsRedoAndIntakeReachTheOutbox) {
  accountstest::AccountEnv env;
  auto outbox = AppOutbox::create({});
  const auto before = AccountServices::shared()->redo;
  outbox->joinAccounts();
  EXPECT_TRUE(std::dynamic_pointer_cast<OutboxRedoSink>(AccountServices::shared()->redo)) << "the 120-s timer and the network reach it";
  EXPECT_TRUE(AccountServices::shared()->outbox) << "the intake matches Sent copies through it";
  EXPECT_NE(AccountServices::shared()->redo, before);
}

}  // namespace
}  // namespace skylark
