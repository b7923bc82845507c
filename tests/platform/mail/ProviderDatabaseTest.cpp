// The built-in provider table: look-ups by address, identifier and MX host.
#include "platform/mail/ProviderDatabase.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

// The MX rows show a trailing dot being accepted and "mx.notgoogle.com" refused, so a host must
// match at a label boundary and not merely end in the same letters. An address with two @ signs or
// nothing before the @ finds no provider.
TEST(ProviderDatabase, LookUps) {
  const MCOMailProvidersManager& m = MCOMailProvidersManager::sharedManager();
  struct Case {
    const char* query;
    char kind;  // e address, i identifier, m MX host
    const char* identifier;  // "" for no match
  } cases[] = {
      {"someone@GMail.com", 'e', "gmail"},  {"a@b@gmail.com", 'e', ""},    {"@gmail.com", 'e', ""},
      {"x@example.org", 'e', ""},           {"me@icloud.com", 'e', "icloud"}, {"Yahoo", 'i', "yahoo"},
      {"nosuch", 'i', ""},                  {"alt1.aspmx.l.google.com.", 'm', "gmail"},
      {"mx.notgoogle.com", 'm', ""},        {"in1-smtp.messagingengine.com", 'm', "fastmail"},
  };
  for (const Case& c : cases) {
    const QString q = QString::fromUtf8(c.query);
    // Any kind other than 'e' or 'i' falls through to the MX look-up, so a mistyped letter in the
    // table would quietly test the wrong one.
    const std::optional<MCOMailProvider> p =
        c.kind == 'e' ? m.providerForEmail(q) : c.kind == 'i' ? m.providerForIdentifier(q) : m.providerForMX(q);
    // A miss becomes a null QString, which Qt compares equal to the empty string in the table.
    EXPECT_EQ(p ? p->identifier : QString(), QString::fromUtf8(c.identifier)) << c.query;
  }
}

TEST(ProviderDatabase, ServicesAreOrderedBestFirst) {
  const std::optional<MCOMailProvider> gmail = MCOMailProvidersManager::sharedManager().providerForIdentifier("gmail");
  ASSERT_TRUE(gmail);
  ASSERT_EQ(gmail->imapServices.size(), 1);
  EXPECT_EQ(gmail->imapServices[0].hostname, QStringLiteral("imap.gmail.com"));
  EXPECT_EQ(gmail->imapServices[0].connectionType, 4);
  ASSERT_EQ(gmail->smtpServices.size(), 2);
  EXPECT_EQ(gmail->smtpServices[0].port, 465u);
  // A provider may lack IMAP or POP, but not both.
  for (const MCOMailProvider& p : MCOMailProvidersManager::sharedManager().providers())
    EXPECT_FALSE(p.imapServices.isEmpty() && p.popServices.isEmpty()) << p.identifier.toStdString();
}

}  // namespace
