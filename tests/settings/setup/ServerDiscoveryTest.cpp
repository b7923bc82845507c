// Detection and probing over fake checks: the try tables, the results, and the mends (nothing in
// the clear unless the user chose it, nothing sent to Google for an unknown domain, the progress
// line naming host and port before each check, Cancel making no further check).
#include <gtest/gtest.h>

#include "SetupFakes.h"
#include "accounts/AccountTestSupport.h"
#include "settings/setup/ServerDiscovery.h"

namespace skylark {
namespace {

using setuptest::FakeChecks;
using setuptest::FakeForm;
using setuptest::Ran;

// Domains by rule, without DNS: gmail.com is named; "hosted.example" has Google's MX hosts.
qint64 fakeType(const ProviderModel& p) {
  const QString domain = p.mail().section(QLatin1Char('@'), 1).toLower();
  if (domain == QLatin1String("gmail.com") || domain == QLatin1String("hosted.example")) return kProviderGmail;
  return kProviderGenericImap;
}

// One discovery with its fake sheet and fake checks, on the first page until serverPage() is
// called. The hooks capture this object's address, so a Probe has to stay where it was built.
struct Probe {
  accountstest::AccountEnv env;
  FakeForm form;
  std::shared_ptr<FakeChecks> checks = std::make_shared<FakeChecks>();
  int enlarged = 0;
  QStringList confirmations;
  // The answer to the clear-text question. Left false, a question is declined, so a test that
  // expects an unencrypted try to another machine has to set it.
  bool confirm = false;
  // Declared last so that it is destroyed first: it holds a pointer to form, and its hooks write
  // to the members above.
  std::unique_ptr<ServerDiscovery> d;

  explicit Probe(const QString& mail, const QString& password = QStringLiteral("pw")) {
    ServerDiscovery::Hooks hooks;
    hooks.providerType = fakeType;
    hooks.enlarge = [this](std::function<void()> b) {
      ++enlarged;
      // Runs the completion at once, as if the window had already grown, so the flow that follows
      // it ends within the same call.
      if (b) b();
    };
    hooks.confirmClearText = [this](const QString& host, qint64 port) {
      // Recorded before answering, so a test can tell a declined question from one that was never
      // asked.
      confirmations << QStringLiteral("%1:%2").arg(host).arg(port);
      return confirm;
    };
    d = std::make_unique<ServerDiscovery>(&form, checks, hooks);
    // Lets the checks copy the sheet's latest progress line into their records. Without it
    // progressBefore stays empty.
    checks->form = &form;
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderGenericImap);
    p->setMail(mail);
    p->setRUser(mail);
    p->setSUser(mail);
    p->setRPswd(password);
    p->setSPswd(password);
    p->setRAuthType(QStringLiteral("NONE"));
    p->setSAuth(true);
    p->setSAuthType(QStringLiteral("PLAIN"));
    d->setProvider(p);
  }
  ProviderPtr p() const { return d->provider(); }
  // The server-fields page, filled as a user would.
  void serverPage(const QString& in, qint64 inPort, const QString& out, qint64 outPort) {
    d->genericImapMode = true;
    p()->setRServer(in);
    // 0 means automatic: the standard ports are tried in turn. Another number, such as 1993, is
    // the one port used for that side.
    p()->setRPort(inPort);
    p()->setSServer(out);
    p()->setSPort(outPort);
  }
  // Presses Add once. The result is 0 when both sides passed, 1 when the incoming side failed and
  // 2 when the outgoing side failed. The -1 made here is for a press that PopulateProvider turned
  // down, so a test can tell it from a failed probe.
  ProbeResult run() {
    if (!d->PopulateProvider(false, {})) {
      ProbeResult refused;
      refused.res = -1;
      return refused;
    }
    return d->TestImapPopExchangeSmtp();
  }
};

// Writes the checks in the order they ran. An incoming check on 993 with security 2 and type NONE
// becomes "in993/2/NONE". The fourth part brings its own slash, so an empty type leaves none
// behind, and no checks at all give an empty string.
QString ports(const std::vector<Ran>& runs) {
  QStringList out;
  for (const Ran& r : runs) out << QStringLiteral("%1%2/%3%4").arg(r.incoming ? "in" : "out").arg(r.port).arg(r.security).arg(r.auth.isEmpty() ? QString() : QStringLiteral("/") + r.auth);
  return out.join(QLatin1Char(' '));
}

TEST(ServerDiscovery, TheTryTablesAndTheirResults) {
  // tries is the exact sequence of checks, so an extra, missing or reordered one fails the case.
  // err is separate from res because an earlier row's error is kept even when a later row
  // succeeds.
  struct Case {
    const char* name;
    std::function<void(Probe&)> setup;
    int res;
    const char* tries;
    bool err;
  };
  // Makes a setup step that refuses the listed ports on one side. With refuse({993}, true),
  // incoming 993 fails, while incoming 143 and outgoing 465 pass.
  const auto refuse = [](std::initializer_list<qint64> portsRefused, bool incoming) {
    return [=](Probe& pr) {
      // The list only points at a temporary array that ends with the calling expression. The
      // returned function must therefore be called in that same expression, as the cases do, and
      // the stored answer keeps this vector instead.
      const std::vector<qint64> refused(portsRefused);
      pr.checks->answer = [=](const Ran& r, Error*) {
        return r.incoming != incoming || std::find(refused.begin(), refused.end(), r.port) == refused.end();
      };
    };
  };
  const std::vector<Case> cases = {
      {"a Gmail address: the built-in settings, one check a side", [](Probe&) {}, 0, "in993/2/NONE out465/2/PLAIN", false},
      {"a Gmail address whose incoming check fails: no outgoing check",
       [](Probe& pr) { pr.checks->answer = [](const Ran& r, Error*) { return !r.incoming; }; }, 1, "in993/2/NONE", true},
      {"automatic ports: IMAPS and SMTPS answer first",
       [](Probe& pr) { pr.serverPage("imap.example.org", 0, "smtp.example.org", 0); }, 0, "in993/2/NONE out465/2/PLAIN",
       false},
      {"IMAP on the second try; the error of the first is kept",
       [&](Probe& pr) {
         pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
         // The row on 143 then succeeds, so res is 0 while hasErr stays true.
         refuse({993}, true)(pr);
       },
       0, "in993/2/NONE in143/1/NONE out465/2/PLAIN", true},
      {"every outgoing row fails: res 2, five encrypted tries, the last row's values",
       [&](Probe& pr) {
         pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
         // Refusing by port fails PLAIN and LOGIN alike, which brings out the whole outgoing
         // table: two rows on 465, two on 587 and one on 25.
         refuse({465, 587, 25}, false)(pr);
       },
       2, "in993/2/NONE out465/2/PLAIN out465/2/LOGIN out587/1/PLAIN out587/1/LOGIN out25/1/PLAIN", true},
      {"every incoming row fails: res 1, no outgoing try, nothing in the clear",
       [&](Probe& pr) {
         pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
         // Both incoming rows are used up here. The outgoing ports would have answered, so their
         // absence from the list shows that the probe stopped after the incoming side.
         refuse({993, 143}, true)(pr);
       },
       1, "in993/2/NONE in143/1/NONE", true},
      {"a typed port with the first security item left as shown: TLS, then STARTTLS on it",
       [&](Probe& pr) {
         pr.serverPage("imap.example.org", 1993, "smtp.example.org", 2525);
         refuse({1993}, true)(pr);
         // Both incoming tries go to 1993, so the port cannot tell them apart. This answer refuses
         // by security instead: code 2 fails and code 1 passes.
         pr.checks->answer = [](const Ran& r, Error*) { return !(r.incoming && r.security == 2); };
       },
       0, "in1993/2/NONE in1993/1/NONE out2525/2/PLAIN", true},
      {"a typed port with a chosen security: one try with it",
       [](Probe& pr) {
         pr.serverPage("imap.example.org", 1993, "smtp.example.org", 2525);
         pr.p()->setRTls(1);
         pr.p()->setSTls(1);
         // Marks the security as picked by the user. Without these flags a typed port is tried
         // with TLS and then STARTTLS, as in the case before.
         pr.form.chosenIn = pr.form.chosenOut = true;
       },
       0, "in1993/1/NONE out2525/1/PLAIN", false},
      {"None chosen for a remote host and the warning declined: no check at all",
       [](Probe& pr) {
         pr.serverPage("imap.example.org", 143, "smtp.example.org", 25);
         // The provider's incoming security is still 0, and this flag turns that into a deliberate
         // choice of None. The question is then asked and declined, so the incoming side fails
         // before its first check and the outgoing side is not reached.
         pr.form.chosenIn = true;
       },
       1, "", true},
      {"None chosen and confirmed: the one clear try the user asked for",
       [](Probe& pr) {
         pr.serverPage("imap.example.org", 143, "smtp.example.org", 2525);
         // Only the incoming side is marked as chosen. The outgoing security is also 0 but counts
         // as untouched, so 2525 is tried with TLS.
         pr.form.chosenIn = true;
         pr.confirm = true;
       },
       0, "in143/0/NONE out2525/2/PLAIN", false},
      {"None chosen for this machine: no question",
       [](Probe& pr) {
         pr.serverPage("127.0.0.1", 143, "127.0.0.1", 25);
         // confirm stays false, so if the question were asked for the loopback address it would be
         // declined and the expected result of 0 could not come about.
         pr.form.chosenIn = pr.form.chosenOut = true;
       },
       0, "in143/0/NONE out25/0/PLAIN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Case names are data as well as labels. "Gmail" picks the address here, while "declined" and
    // "this machine" switch on the extra expectations below, so rewording a name can change what
    // its case tests.
    Probe pr(QString::fromLatin1(c.name).contains(QLatin1String("Gmail")) ? QStringLiteral("ann@gmail.com")
                                                                          : QStringLiteral("ann@example.org"));
    c.setup(pr);
    const ProbeResult r = pr.run();
    EXPECT_EQ(r.res, c.res);
    EXPECT_EQ(ports(pr.checks->runs()), QString::fromLatin1(c.tries));
    EXPECT_EQ(r.hasErr, c.err);
    for (const Ran& ran : pr.checks->runs()) {
      // Code 0 runs only where the user picked it (and confirmed it for another machine).
      if (ran.security == 0) {
        EXPECT_TRUE(pr.form.chosenIn || pr.form.chosenOut);
      }
    }
    if (QString::fromLatin1(c.name).contains(QLatin1String("declined"))) {
      EXPECT_EQ(pr.confirmations.size(), 1);
    }
    if (QString::fromLatin1(c.name).contains(QLatin1String("this machine"))) {
      EXPECT_TRUE(pr.confirmations.isEmpty());
    }
  }
}

TEST(ServerDiscovery, AfterAFailedProbeTheProviderHoldsTheLastTry) {
  Probe pr(QStringLiteral("ann@example.org"));
  pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
  // Accepts nothing but incoming 143. The incoming side passes on its second row and the five
  // outgoing rows all fail, which makes seven checks.
  pr.checks->answer = [](const Ran& r, Error*) { return r.incoming && r.port == 143; };
  EXPECT_EQ(pr.run().res, 2);
  EXPECT_EQ(pr.p()->rPort(), 143);
  EXPECT_EQ(pr.p()->rTls(), 1);
  EXPECT_EQ(pr.p()->rAuthType(), QStringLiteral("NONE"));
  EXPECT_EQ(pr.p()->sPort(), 25);
  EXPECT_EQ(pr.p()->sTls(), 1);
  EXPECT_EQ(pr.p()->sAuthType(), QStringLiteral("PLAIN"));
  // The fourth outgoing row is a single check, the others may shorten the name.
  const auto runs = pr.checks->runs();
  // Stops the test before the indexing below if a check is missing. Two incoming checks come
  // first, so index 5 is the fourth outgoing row (587 with LOGIN) and index 6 the fifth (25 with
  // PLAIN).
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_EQ(runs[5].check, ProbeCheck::smtp);
  EXPECT_EQ(runs[6].check, ProbeCheck::smtpDoubleTry);
}

TEST(ServerDiscovery, AnUnknownDomainGoesToTheServerPageAndNothingIsSentToGoogle) {
  Probe pr(QStringLiteral("ann@example.org"));
  // The first press ends here: it returns false, opens the server page and runs no check.
  EXPECT_FALSE(pr.d->PopulateProvider(false, {}));
  EXPECT_TRUE(pr.d->genericImapMode);
  EXPECT_EQ(pr.enlarged, 1);
  EXPECT_TRUE(pr.checks->runs().empty());
  EXPECT_TRUE(pr.form.calls.contains(QStringLiteral("firstGeneric")));
  EXPECT_EQ(pr.form.unknownDomain, QStringLiteral("example.org")) << "the page says the domain is not known";
  // The next Add, with the servers the user typed, probes those servers only.
  pr.p()->setRServer(QStringLiteral("mail.example.org"));
  pr.p()->setSServer(QStringLiteral("mail.example.org"));
  const ProbeResult r = pr.run();
  EXPECT_EQ(r.res, 0);
  for (const Ran& ran : pr.checks->runs()) EXPECT_EQ(ran.host, QStringLiteral("mail.example.org"));
}

TEST(ServerDiscovery, AGoogleHostedDomainShowsGooglesServersBeforeAnyLogIn) {
  Probe pr(QStringLiteral("ann@hosted.example"));
  // A false result with no check run means the password has gone nowhere yet; the user first sees
  // which servers it would go to.
  EXPECT_FALSE(pr.d->PopulateProvider(false, {}));
  EXPECT_TRUE(pr.checks->runs().empty());
  EXPECT_EQ(pr.p()->rServer(), QStringLiteral("imap.gmail.com"));
  EXPECT_EQ(pr.p()->sServer(), QStringLiteral("smtp.gmail.com"));
  // The domain's type is Gmail, yet the key stays generic: Google's hosts are filled in as
  // ordinary server fields, which the second press then probes.
  EXPECT_EQ(pr.p()->keyProvider(), kProviderGenericImap);
  EXPECT_TRUE(pr.form.calls.contains(QStringLiteral("provider>fields")));
  EXPECT_TRUE(pr.form.unknownDomain.isEmpty()) << "Google's servers are known";
  EXPECT_EQ(pr.run().res, 0);
  EXPECT_EQ(pr.checks->runs().front().host, QStringLiteral("imap.gmail.com"));
}

TEST(ServerDiscovery, TheGoogleAppsBoxGivesGmailSettingsForAnyAddress) {
  Probe pr(QStringLiteral("ann@example.org"));
  // Overrides the look-up by domain, since fakeType calls example.org generic. The settings are
  // complete at once, so one press is enough.
  pr.d->forceGmail = true;
  EXPECT_EQ(pr.run().res, 0);
  EXPECT_EQ(pr.p()->rServer(), QStringLiteral("imap.gmail.com"));
  EXPECT_EQ(ports(pr.checks->runs()), QStringLiteral("in993/2/NONE out465/2/PLAIN"));
  // A named key checks in as the address.
  EXPECT_EQ(pr.checks->runs().front().user, QStringLiteral("ann@example.org"));
}

TEST(ServerDiscovery, TheProgressLineNamesHostAndPortBeforeEachCheck) {
  Probe pr(QStringLiteral("ann@example.org"));
  pr.serverPage("in.example.org", 0, "out.example.org", 0);
  // Gives five checks: incoming 993 and 143, then 465 with PLAIN, 465 with LOGIN, and 587 with
  // PLAIN, which answers.
  pr.checks->answer = [](const Ran& r, Error*) { return r.port != 993 && r.port != 465; };
  EXPECT_EQ(pr.run().res, 0);
  const auto runs = pr.checks->runs();
  ASSERT_EQ(runs.size(), 5u);
  for (const Ran& r : runs) {
    // The fake copies the last progress line as a check starts. A line written after the check, or
    // left over from the row before, would name another port or none.
    EXPECT_TRUE(r.progressBefore.contains(QStringLiteral("%1:%2").arg(r.host).arg(r.port))) << qPrintable(r.progressBefore);
    EXPECT_NE(r.security, 0);
  }
  EXPECT_TRUE(runs[0].progressBefore.startsWith(QStringLiteral("Testing Imap on port 993 TLS")));
}

TEST(ServerDiscovery, CancelBetweenTriesMakesNoFurtherCheck) {
  Probe pr(QStringLiteral("ann@example.org"));
  pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
  pr.checks->answer = [](const Ran&, Error*) { return false; };
  // The token is cancelled from inside the first check, after it is recorded and before it
  // answers. The refusal would normally lead on to the row on 143, so a single recorded check
  // shows that the token is looked at between rows.
  pr.checks->cancelAfterFirst = pr.d->cancelToken();
  const ProbeResult r = pr.run();
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.res, 1);
  EXPECT_EQ(pr.checks->runs().size(), 1u);
}

TEST(ServerDiscovery, AShortenedUserNameStaysInUse) {
  Probe pr(QStringLiteral("ann@example.org"));
  pr.serverPage("imap.example.org", 0, "smtp.example.org", 0);
  pr.checks->answer = [](const Ran&, Error*) { return true; };
  // Called to make the account object that the second discovery below takes over through setAcc().
  ASSERT_TRUE(pr.d->PopulateProvider(false, {}));
  // The double try of the account layer keeps the name that worked in the account's settings.
  struct Shorten : FakeChecks {
    bool run(ProbeCheck c, const std::shared_ptr<AccountModel>& a, Error* e, const std::shared_ptr<CancelToken>& t) override {
      if (c == ProbeCheck::imapDoubleTry) a->provider()->setRUser(QStringLiteral("ann"));
      // Passes on to the fake after the name is changed, so the record of this check holds the
      // shortened name.
      return FakeChecks::run(c, a, e, t);
    }
  };
  ServerDiscovery::Hooks hooks;
  hooks.providerType = fakeType;
  ServerDiscovery d(&pr.form, std::make_shared<Shorten>(), hooks);
  d.setProvider(pr.p());
  // Both discoveries now work on one account and one provider, so PopulateProvider is not needed
  // again before the probe.
  d.setAcc(pr.d->acc());
  EXPECT_EQ(d.TestImapPopExchangeSmtp().res, 0);
  // The check wrote the name to the account's provider; the provider the sheet works with must
  // have it too.
  EXPECT_EQ(pr.p()->rUser(), QStringLiteral("ann"));
}

TEST(ServerDiscovery, ExchangeRunsAutodiscoverTwiceWithTheShortName) {
  Probe pr(QStringLiteral("ann@corp.example"));
  // Service 2 is the Exchange choice, as the key provider checked below confirms.
  pr.form.service = 2;
  pr.d->genericImapMode = true;
  pr.p()->setRUser(QStringLiteral("ann@corp.example"));
  ASSERT_TRUE(pr.d->PopulateProvider(false, {}));
  EXPECT_EQ(pr.p()->keyProvider(), kProviderExchange);
  const ProbeResult failed = pr.d->TestImapPopExchangeSmtp();
  EXPECT_EQ(failed.res, 1);
  // No search finds anything here. The first uses the full address and the second the part before
  // "@", and the short name then stays in both the sheet's provider and the account's.
  EXPECT_EQ(pr.checks->discoveries, (QStringList{QStringLiteral("ann@corp.example"), QStringLiteral("ann")}));
  EXPECT_EQ(pr.p()->rUser(), QStringLiteral("ann"));
  EXPECT_EQ(pr.d->acc()->provider()->rUser(), QStringLiteral("ann"));
  EXPECT_TRUE(pr.form.calls.contains(QStringLiteral("showEndpoint")));
  // An Exchange check needs an endpoint address, and none was found.
  EXPECT_TRUE(pr.checks->runs().empty());

  // Found on the first look-up and accepted: done, no outgoing test, no error.
  Probe ok(QStringLiteral("bob@corp.example"));
  ok.form.service = 2;
  ok.d->genericImapMode = true;
  // Found for whatever name is asked, so the first search is enough and the short name is not
  // needed.
  ok.checks->discover = [](const QString&) { return QStringLiteral("https://corp.example/ews/exchange.asmx"); };
  const ProbeResult r = ok.run();
  EXPECT_EQ(r.res, 0);
  EXPECT_FALSE(r.hasErr);
  ASSERT_EQ(ok.checks->runs().size(), 1u);
  EXPECT_EQ(ok.checks->runs()[0].check, ProbeCheck::exchange);
  EXPECT_EQ(ok.p()->endPoint(), QStringLiteral("https://corp.example/ews/exchange.asmx"));
}

// A search that leads to a host outside the domain first, and finds the server there once the
// user accepts it.
struct ElsewhereSearch final : AutodiscoverSearch {
  // Hosts the search was told to go on with. It stays empty unless the user's consent reached the
  // search.
  QStringList continued;
  AutodiscoverOutcome run() override {
    AutodiscoverOutcome o;
    o.kind = AutodiscoverOutcome::Kind::NeedsConfirmation;
    o.host = QStringLiteral("mail.other.test");
    return o;
  }
  AutodiscoverOutcome continueWith(const QString& host) override {
    continued << host;
    AutodiscoverOutcome o;
    o.kind = AutodiscoverOutcome::Kind::Found;
    o.ewsUrl = QStringLiteral("https://mail.other.test/EWS/Exchange.asmx");
    return o;
  }
  // Both steps return at once, so there is nothing to interrupt.
  void cancel() override {}
};

TEST(ServerDiscovery, ExchangeAsksBeforeThePasswordGoesToAnotherDomain) {
  for (const bool accept : {false, true}) {
    Probe pr(QStringLiteral("ann@corp.example"));
    pr.form.service = 2;
    pr.form.hostAnswer = accept;
    pr.d->genericImapMode = true;
    // The test keeps its own pointer so that it can read continued after the probe is over.
    auto search = std::make_shared<ElsewhereSearch>();
    pr.checks->search = [search](const QString&) { return search; };
    const ProbeResult r = pr.run();
    EXPECT_TRUE(pr.form.calls.contains(QStringLiteral("send password to mail.other.test for corp.example?"))) << accept;
    // One search only: a question is not a failure, so the short user name is not tried.
    EXPECT_EQ(pr.checks->discoveries, QStringList{QStringLiteral("ann@corp.example")});
    EXPECT_FALSE(pr.form.calls.contains(QStringLiteral("showEndpoint")));
    if (!accept) {
      // Declining counts as a failed incoming side, and the error names the host that was turned
      // down.
      EXPECT_EQ(r.res, 1);
      EXPECT_TRUE(r.err.description.contains(QStringLiteral("mail.other.test")));
      EXPECT_TRUE(search->continued.isEmpty());
      EXPECT_TRUE(pr.p()->endPoint().isEmpty());
      EXPECT_TRUE(pr.checks->runs().empty());
    } else {
      EXPECT_EQ(r.res, 0);
      EXPECT_EQ(search->continued, QStringList{QStringLiteral("mail.other.test")});
      EXPECT_EQ(pr.p()->endPoint(), QStringLiteral("https://mail.other.test/EWS/Exchange.asmx"));
      // Accepting leads to the one Exchange check, run after the endpoint is known.
      ASSERT_EQ(pr.checks->runs().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace skylark
