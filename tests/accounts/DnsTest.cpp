// MX and SRV look-ups against dnsmasq on loopback, and the answer reader on damaged messages.
#include "accounts/Dns.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "support/RequirePeer.h"

#include "accounts/DnsMessage.h"
#include "accounts/ProviderModel.h"

namespace skylark {
namespace {

// One dnsmasq process serves all tests of the suite that run in this process. The shared look-up
// object is pointed at it during set-up and released again at tear-down, so these tests must not
// run beside other users of that object.
class DnsServer : public ::testing::Test {
 public:
  // Set-up does not fail by itself. It leaves `server_` null when the program is missing or no
  // port was free, and SetUp() then reports the missing peer for each test.
  static void SetUpTestSuite() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (exe.isEmpty()) return;
    // Every test runs in a process of its own (ctest -j): each takes a free port of the range.
    const int base = qEnvironmentVariableIntValue("SKYLARK_TEST_PORT_BASE") > 0 ? qEnvironmentVariableIntValue("SKYLARK_TEST_PORT_BASE") : 31400;
    // The machine's own configuration, hosts file and upstream servers are shut out, so the
    // answers depend on these arguments alone. The records are listed out of order on purpose:
    // preference 20 before 10, and the SRV record with the highest priority number first.
    QStringList args = {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                        QStringLiteral("--no-hosts"), QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                        QStringLiteral("--local=/test/"), QStringLiteral("--pid-file="),
                        QStringLiteral("--user=%1").arg(qEnvironmentVariable("USER", QStringLiteral("root"))),
                        QStringLiteral("--mx-host=example.test,mx20.example.test,20"),
                        QStringLiteral("--mx-host=example.test,mx10.example.test,10"),
                        QStringLiteral("--mx-host=example.test,mx10b.example.test,10"),
                        QStringLiteral("--mx-host=hosted.test,aspmx.l.google.com,1"),
                        QStringLiteral("--srv-host=_autodiscover._tcp.example.test,late.example.test,443,20,100"),
                        QStringLiteral("--srv-host=_autodiscover._tcp.example.test,light.example.test,443,10,5"),
                        QStringLiteral("--srv-host=_autodiscover._tcp.example.test,heavy.example.test,8443,10,60")};
    // Enough long exchangers that the answer passes 512 bytes.
    for (int i = 0; i < 24; ++i)
      args.append(QStringLiteral("--mx-host=big.test,exchanger-with-a-rather-long-name-%1.big.test,%2").arg(i, 2, 10, QLatin1Char('0')).arg(100 - i));
    // The process id picks the first port and each attempt moves on by one. With base 31400 and
    // process 12345, the first is 31400 + 240 + 25 = 31665. Forty attempts modulo 40 try each port
    // of the range once.
    for (int attempt = 0; attempt < 40 && !server_; ++attempt) {
      // Above the ports the servers, the cases' own Dovecots and the journeys take (base + 0 to 99).
      port_ = quint16(base + 240 + (int(QCoreApplication::applicationPid()) + attempt) % 40);
      auto* p = new QProcess();
      p->setProcessChannelMode(QProcess::MergedChannels);
      // A server that stays up makes waitForFinished() run out after 400 ms and return false,
      // which is the success case here. A process that is not kept is deleted at once.
      p->start(exe, args + QStringList{QStringLiteral("--port=%1").arg(port_)});
      // dnsmasq ends at once when the port is taken.
      if (p->waitForStarted(5000) && !p->waitForFinished(400)) server_ = p;
      else delete p;
    }
    if (server_) Dns::shared().setNameServer(QStringLiteral("127.0.0.1"), port_);
  }
  static void TearDownTestSuite() {
    Dns::shared().setNameServer(QString());
    if (server_) {
      server_->terminate();
      // The process gets three seconds to end before its object is deleted, as destroying a
      // QProcess that still runs kills it.
      server_->waitForFinished(3000);
      delete server_;
      server_ = nullptr;
    }
  }
  void SetUp() override {
    // The state is checked before each test because the server may have ended since the suite was
    // set up.
    if (!server_ || server_->state() != QProcess::Running) SKYLARK_MISSING_PEER("dnsmasq is not available");
  }
  static inline QProcess* server_ = nullptr;
  static inline quint16 port_ = 0;
};

TEST_F(DnsServer, MxSortedByPreference) {
  const auto hosts = Dns::shared().DnsQueryMx(QStringLiteral("example.test"));
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->size(), 3);
  EXPECT_EQ(hosts->at(2), QStringLiteral("mx20.example.test"));
  // Two exchangers share preference 10 and their order is not fixed, so only the common prefix is
  // checked.
  EXPECT_TRUE(hosts->at(0).startsWith(QStringLiteral("mx10")));
}

TEST_F(DnsServer, SrvSortedByPriorityThenWeight) {
  const auto hosts = Dns::shared().DnsQuerySrv(QStringLiteral("_autodiscover._tcp.example.test"));
  ASSERT_TRUE(hosts);
  // Lower priority comes first, then higher weight: heavy (10, 60), light (10, 5), late (20, 100).
  // The weight of 100 does not help late, and the ports are not part of the result.
  EXPECT_EQ(*hosts, (QStringList{"heavy.example.test", "light.example.test", "late.example.test"}));
}

TEST_F(DnsServer, AnswerOverFiveHundredTwelveBytes) {
  const auto hosts = Dns::shared().DnsQueryMx(QStringLiteral("big.test"));
  ASSERT_TRUE(hosts);
  // The first labels alone take 24 times 36 = 864 bytes, more than a classic UDP answer holds. All
  // 24 must arrive, so a cut answer may not be used as it is.
  ASSERT_EQ(hosts->size(), 24);
  // Preference is 100 - i, so number 23 has the lowest, 77, although it was added last.
  EXPECT_EQ(hosts->first(), QStringLiteral("exchanger-with-a-rather-long-name-23.big.test"));
}

TEST_F(DnsServer, NoSuchNameGivesNothing) {
  EXPECT_FALSE(Dns::shared().DnsQueryMx(QStringLiteral("nothing.test")));
  // This name exists but has MX records only. No records of the wanted type gives no value, not an
  // empty list.
  EXPECT_FALSE(Dns::shared().DnsQuerySrv(QStringLiteral("example.test")));
  EXPECT_FALSE(Dns::shared().DnsQueryMx(QString()));
}

TEST_F(DnsServer, GoogleHostedDomainByMxOnly) {
  ProviderModel p;
  p.setMail(QStringLiteral("someone@hosted.test"));
  p.setRPswd(QStringLiteral("never-sent"));
  // The domain's one exchanger lies under google.com, and that alone gives 0. The other domain
  // runs its own exchangers and gives 10.
  EXPECT_EQ(p.GetProviderType(), 0);
  p.setMail(QStringLiteral("someone@example.test"));
  EXPECT_EQ(p.GetProviderType(), 10);
}

// ---- The reader on messages made by hand ----

QByteArray header(int questions, int answers) {
  // A DNS header is twelve bytes with 16-bit counts, high byte first: questions at offset 4,
  // answers at 6. The id and the flags stay zero.
  QByteArray h(12, '\0');
  h[4] = char(questions >> 8); h[5] = char(questions);
  h[6] = char(answers >> 8); h[7] = char(answers);
  return h;
}

// `owner` and `target` must already be in wire form, as labels or pointers; nothing is encoded
// here.
QByteArray mxRecord(const QByteArray& owner, quint16 pref, const QByteArray& target) {
  QByteArray r = owner;
  r += QByteArray::fromHex("000f0001000000100000");  // MX, IN, ttl, rdlength (patched below)
  QByteArray rdata;
  rdata += char(pref >> 8);
  rdata += char(pref);
  rdata += target;
  // `r` still ends with the two length bytes, because the data is appended only on return. For the
  // nine-byte name below the length becomes 2 + 9 = 11.
  r[r.size() - 2] = char(rdata.size() >> 8);
  r[r.size() - 1] = char(rdata.size());
  return r + rdata;
}

TEST(DnsMessageReader, DamagedAnswers) {
  // The length is passed explicitly because the name ends in a zero byte, which must be included:
  // 1 + 2 + 1 + 4 + 1 = 9.
  const QByteArray name = QByteArray("\x02mx\x04test\x00", 9);
  struct Case {
    const char* what;
    QByteArray message;
    int records;  // -1: the message itself is damaged
  };
  QByteArray good = header(0, 1) + mxRecord(QByteArray("\x00", 1), 5, name);
  // The target starts at 12 (header) + 1 (owner) + 10 (fixed fields) + 2 (preference) = 25, which
  // is 0x19, the offset it points to.
  QByteArray loop = header(0, 1) + mxRecord(QByteArray("\x00", 1), 5, QByteArray("\xc0\x19", 2));  // points at itself
  // Offset 0x40 is 64, beyond the end of this 27-byte message.
  QByteArray forward = header(0, 1) + mxRecord(QByteArray("\x00", 1), 5, QByteArray("\xc0\x40", 2));
  // The record still claims 11 bytes of data but 8 are left. The header is intact, so the result
  // is an empty list and not a failure.
  QByteArray truncated = good.left(good.size() - 3);
  QByteArray overlong = header(0, 1);
  {
    QByteArray longName;
    // Each label has the longest legal length, 63. Only the sum is wrong: 5 times 64 plus the end
    // byte is 321, over the limit of 255.
    for (int i = 0; i < 5; ++i) longName += char(63) + QByteArray(63, 'a');
    longName += '\0';
    overlong += mxRecord(QByteArray("\x00", 1), 1, longName);
  }
  // The reader keeps the one real record and stops at the end of the data, so the count in the
  // header is not relied on.
  QByteArray liar = header(0, 40) + mxRecord(QByteArray("\x00", 1), 5, name);  // claims 40 answers
  // The literal is split because "\x05ab" would be read as one hex escape. The label claims five
  // bytes and two follow.
  QByteArray shortQuestion = header(1, 0) + QByteArray("\x05" "ab", 3);
  const QList<Case> cases = {{"good", good, 1},          {"loop", loop, 0},           {"forward pointer", forward, 0},
                             {"truncated", truncated, 0}, {"name over 255", overlong, 0}, {"more answers claimed", liar, 1},
                             {"short header", QByteArray(5, '\0'), -1}, {"question past end", shortQuestion, -1}};
  for (const Case& c : cases) {
    const auto r = DnsMessage::answers(c.message, DnsMessage::kTypeMx);
    if (c.records < 0) {
      EXPECT_FALSE(r) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->size(), c.records) << c.what;
    }
  }
  const auto r = DnsMessage::answers(good, DnsMessage::kTypeMx);
  EXPECT_EQ(r->first().target, QStringLiteral("mx.test"));
  EXPECT_EQ(r->first().preference, 5);
}

TEST(DnsMessageReader, CompressionLoopBetweenTwoPointers) {
  // Two pointers that point at each other must be refused, not followed for ever.
  QByteArray m = header(0, 0) + QByteArray("\xc0\x0e\xc0\x0c", 4);
  // The pointer at 12 leads to 14 and the one at 14 leads back to 12. Starting from 14, the first
  // step goes backwards as a proper pointer does, so the second step has to be checked as well.
  EXPECT_FALSE(DnsMessage::expandName(m, 12));
  EXPECT_FALSE(DnsMessage::expandName(m, 14));
}

}  // namespace
}  // namespace skylark
