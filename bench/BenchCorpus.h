// The stores' synthetic corpus, made from each message's number (the same every run): subjects
// in conversations of up to 8, bodies of about 2 KB of skewed words, a sender of 5,000 and 3 to 10
// recipients of 3,000; and the light record the sync's intake receives for one.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <random>

#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "store/AccountStore.h"
#include "store/StandaloneStoreAccount.h"

namespace skylark::benchcorpus {

inline const char* const kWords[] = {"report", "budget", "meeting", "invoice", "project", "travel", "lunch", "release", "draft", "review",
                              "server", "backup", "holiday", "contract", "design", "launch", "update", "question", "summary",
                              "schedule", "customer", "shipment", "payment", "planning", "feedback", "security", "network",
                              "quarter", "results", "agenda", "minutes", "proposal", "workshop", "training", "deadline"};
inline constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// Word i of a made-up vocabulary: the first ones are the real words above, the rest syllables.
inline QString vocabularyWord(int i) {
  if (i < kWordCount) return QString::fromLatin1(kWords[i]);
  static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo", "zi", "pa", "de", "fu", "go", "hi", "ju"};
  QString w;
  for (int n = i; n > 0; n /= 15) w += QLatin1StringView(syllables[n % 15]);
  return w;
}

// One synthetic message, everything a store row needs; made again from its number at will, so
// the corpus never has to sit in memory whole.
struct Synthetic {
  QString messageId, subject, body, fromName, fromMail;
  QStringList references, inReplyTo;
  QList<QPair<QString, QString>> to, cc;
  QDateTime date;
};

inline Synthetic synthetic(qint64 n) {
  std::mt19937_64 rng(quint64(n) * 0x9E3779B97F4A7C15ull + 1);
  Synthetic m;
  m.messageId = QStringLiteral("<%1.%2@mail.example.com>").arg(n).arg(rng() % 100000);
  // Conversations of up to 8 messages: message n answers the ones before it in its group.
  const qint64 group = n / 8, inGroup = n % 8;
  for (qint64 k = std::max<qint64>(0, inGroup - 5); k < inGroup; ++k) {
    std::mt19937_64 prior(quint64(group * 8 + k) * 0x9E3779B97F4A7C15ull + 1);
    m.references << QStringLiteral("<%1.%2@mail.example.com>").arg(group * 8 + k).arg(prior() % 100000);
  }
  if (!m.references.isEmpty()) m.inReplyTo << m.references.last();
  std::mt19937_64 topic(quint64(group) + 7);
  QString base = QStringLiteral("%1 %2 %3").arg(kWords[topic() % kWordCount], kWords[topic() % kWordCount]).arg(group % 997);
  m.subject = inGroup ? QStringLiteral("Re: ") + base : base;
  QString body;
  body.reserve(2100);
  // Mostly common words, some rare ones: a vocabulary of about 20,000 words, skewed as text is.
  std::uniform_real_distribution<double> unit(0, 1);
  while (body.size() < 2048) {
    const double u = unit(rng);
    body += vocabularyWord(int(20000 * u * u * u)) + QLatin1Char(' ');
  }
  m.body = body;
  m.fromName = QStringLiteral("Person %1").arg(rng() % 5000);
  m.fromMail = QStringLiteral("person%1@example.org").arg(rng() % 5000);
  const int addresses = 3 + int(rng() % 8);
  for (int i = 0; i < addresses; ++i) {
    const QPair<QString, QString> a{QStringLiteral("Colleague %1").arg(rng() % 3000), QStringLiteral("c%1@corp.example").arg(rng() % 3000)};
    (i % 3 == 2 ? m.cc : m.to).append(a);
  }
  // As the mail date parser gives it: seconds and the sender's offset from UTC, no local time.
  m.date = QDateTime::fromSecsSinceEpoch(1500000000 + n * 600, Qt::OffsetFromUTC, 3600 * int(n % 5));
  return m;
}

inline LightModelPtr recordOf(const Synthetic& m, const AccountPtr& account, qint64 uid, bool withBody = true) {
  LightModelPtr r = LightModel::initWithAccount(account);
  DetailPtr d = LightModelExtension::initWithLightModel(r);
  d->fullLoaded.store(true);
  r->set_realExt(d);
  d->messageId.set(m.messageId);
  d->_subject.set(m.subject);
  if (withBody) d->plainBody.set(m.body);
  d->senderDatey.set(m.date);
  d->rcvDatey.set(m.date);
  r->setSenderDate(m.date);
  d->reference.set(m.references);
  d->inReplyTo.set(m.inReplyTo);
  d->addr.set(AddressModel::initWithMailName(m.fromMail, m.fromName));
  QList<AddressPtr> to, cc;
  for (const auto& [name, mail] : m.to) to << AddressModel::initWithMailName(mail, name);
  for (const auto& [name, mail] : m.cc) cc << AddressModel::initWithMailName(mail, name);
  d->to.set(to);
  d->cc.set(cc);
  d->tempUid.store(uid);
  d->flags.store(2);
  return r;
}

// The account's stored Inbox (a standalone store's, or a launched program's account).
template <class Account>
FolderPtr makeInbox(const std::shared_ptr<Account>& acc) {
  FolderPtr inbox = FolderModel::init();
  inbox->setAcc(acc);
  inbox->setName(QStringLiteral("INBOX"));
  inbox->setStandardFolderid(kFolderInbox);
  inbox = acc->store()->folders().AddFolder(inbox);
  acc->AddAccFolder(inbox);
  return inbox;
}

}  // namespace skylark::benchcorpus
