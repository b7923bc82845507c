// The system's flag bits against IMAP flag names, and the mark codes of flag changes.
#include "platform/mail/ImapFlags.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

TEST(ImapFlags, MarkCodes) {
  using K = MCOIMAPStoreFlagsRequestKind;
  // Codes with no meaning, here 0, 7, 15 and -1, come back as Add with no flags. The kind alone
  // therefore does not tell an unknown code; empty flags do.
  struct Case {
    int code;
    K kind;
    uint32_t flags;
  } cases[] = {
      {1, K::Remove, MCOMessageFlagSeen},     {2, K::Add, MCOMessageFlagSeen},
      {3, K::Add, MCOMessageFlagFlagged},     {4, K::Remove, MCOMessageFlagFlagged},
      {9, K::Add, MCOMessageFlagDeleted},     {10, K::Remove, MCOMessageFlagDeleted},
      {11, K::Add, MCOMessageFlagAnswered},   {12, K::Remove, MCOMessageFlagAnswered},
      {13, K::Add, MCOMessageFlagForwarded},  {14, K::Remove, MCOMessageFlagForwarded},
      {0, K::Add, MCOMessageFlagNone},        {7, K::Add, MCOMessageFlagNone},
      {15, K::Add, MCOMessageFlagNone},       {-1, K::Add, MCOMessageFlagNone},
  };
  for (const Case& c : cases) {
    const MCOIMAPMarkRequest r = IMAPMarkRequestForCode(c.code);
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.flags, c.flags) << c.code;
  }
}

TEST(ImapFlags, NamesToBits) {
  // Names match in any letter case, as \ANSWERED shows.
  EXPECT_EQ(IMAPFlagsFromNames({"\\Seen", "\\ANSWERED", "$Forwarded"}),
            uint32_t(MCOMessageFlagSeen | MCOMessageFlagAnswered | MCOMessageFlagForwarded));
  // The keyword is accepted without its dollar sign too, though it is written back only as
  // $Forwarded.
  EXPECT_EQ(IMAPFlagsFromNames({"Forwarded"}), uint32_t(MCOMessageFlagForwarded));
  // $Junk and \Recent have no bit and are passed over without disturbing the others.
  EXPECT_EQ(IMAPFlagsFromNames({"\\Flagged", "\\Deleted", "$Junk", "\\Recent"}),
            uint32_t(MCOMessageFlagFlagged | MCOMessageFlagDeleted));
}

TEST(ImapFlags, KeywordOnlyWhenThePermanentFlagsAllowIt) {
  const uint32_t all = MCOMessageFlagSeen | MCOMessageFlagForwarded;
  EXPECT_EQ(IMAPFlagNames(all, true), (QList<QByteArray>{"\\Seen", "$Forwarded"}));
  // The switch drops just the keyword; the system flag \Seen is still sent.
  EXPECT_EQ(IMAPFlagNames(all, false), (QList<QByteArray>{"\\Seen"}));
  // Round trip over all known bits: a flag added to only one direction of the mapping fails here.
  EXPECT_EQ(IMAPFlagsFromNames(IMAPFlagNames(kMCOMessageFlagsKnown, true)), kMCOMessageFlagsKnown);
}

}  // namespace
