// The quick reply's message as the outbox gets it: the typed text is its plain body, the answered
// message's Bcc list is never copied, the subject and the references follow the answered message,
// and the identity is the address the message came to.
#include <gtest/gtest.h>

#include "accounts/AccountTestSupport.h"
#include "accounts/AliasList.h"
#include "app/AppOutbox.h"
#include "model/AddressModel.h"
#include "model/LightModelExtension.h"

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

}  // namespace
}  // namespace skylark
