// A loopback user's mailboxes emptied and its INBOX filled, for the tests that launch the program
// against the loopback Dovecot.
#pragma once

#include "platform/mail/ImapTestSupport.h"

#include <gtest/gtest.h>

namespace skylark::testing {

// Empties `boxes` of the user's mailbox, then appends `count` messages titled "<subject> 1"…
// to the INBOX; the session stays open for the test's own checks.
inline std::unique_ptr<MCOIMAPSession> freshInbox(int user, const QStringList& boxes, int count, const QString& subject) {
  auto admin = imapSession(user);
  for (const QString& box : boxes) {
    uint32_t n = 0;
    if (admin->messageCount(box, &n).ok() && n > 0) {
      EXPECT_TRUE(admin->storeFlags(box, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                                    MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
      EXPECT_TRUE(admin->expunge(box).ok());
    }
  }
  for (int i = 1; i <= count; ++i) {
    uint32_t uid = 0;
    EXPECT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("%1 %2").arg(subject).arg(i)), 0, &uid).ok());
  }
  return admin;
}

// The number of messages in a folder of the user's mailbox, as the server counts them; 9999 when
// it cannot be asked.
inline quint32 messageCountOn(MCOIMAPSession& s, const QString& folder) {
  uint32_t n = 0;
  return s.messageCount(folder, &n).ok() ? n : 9999;
}

}  // namespace skylark::testing
