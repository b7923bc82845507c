// The link reputation check: the fixed classes, the normalised host (public suffix list and the
// old two-label rule), hosts that never go into a request, the cache's pending and failed
// states, and look-ups only when a service is configured, at most two at a time.
#include "platform/web/SafeBrowsing.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace skylark {
namespace {

// Drives SafeBrowsing through a transport that records requests instead of sending them, so a test
// decides when an answer comes and with what status and body. An empty configuration shows the
// fixed classes and the host rules, which need no service. The one from service() allows look-ups
// and shows what enters a request and how the cache, the queue and the in-flight limit move as the
// stored callbacks are called. The transport is declared before the SafeBrowsing that holds its
// pointer, so it is destroyed after it.
class FakeTransport : public ReputationTransport {
 public:
  // Keeps the callback beyond get(), so that a look-up stays in flight until the test calls done.
  struct Call {
    QUrl request;
    int timeoutMs;
    std::function<void(int, const QByteArray&)> done;
  };
  QList<Call> calls;
  void get(const QUrl& request, int timeoutMs, std::function<void(int, const QByteArray&)> done) override {
    calls << Call{request, timeoutMs, std::move(done)};
  }
};

// Everything a look-up needs: an https base, a key and the switch. The tests spoil one of these at
// a time.
SafeBrowsing::Config service() {
  SafeBrowsing::Config c;
  c.serviceBase = QStringLiteral("https://rep.example.net/");
  // The & is deliberate: unescaped in the query it would end the key at k and begin another
  // parameter.
  c.apiKeyWot = QStringLiteral("k&ey");
  c.enabled = true;
  return c;
}

TEST(SafeBrowsing, FixedClassesAndNormalisedHosts) {
  SafeBrowsing sb(SafeBrowsing::Config{});
  struct Case { const char* url; std::optional<QList<int>> expected; };
  const Case cases[] = {
      {"tel://650%20253", QList<int>{-3, 100}},
      {"file:///etc/passwd", QList<int>{-4, 100}},
      {"mailto:nobody", QList<int>{-2, 100}},
      {"MAILTO:ann@example.com", std::nullopt},  // a scheme in capitals is the same scheme
      {"http://calendar.skylark.invalid/2024-03-15", QList<int>{-5, 100}},
      {"http://intranet/", QList<int>{-6, 100}},
      {"https://bit.ly/abc", QList<int>{-1, 60}},
      {"https://www.bit.ly/abc", QList<int>{-1, 60}},  // a sub-domain of a listed name
      {"mailto:ann@bit.ly", QList<int>{-1, 60}},
      {"about:blank", QList<int>{0, 100}},
      {"https://www.example.com/", std::nullopt},  // not known yet, no service: nothing
  };
  // nullopt means that nothing is known, which differs from a class with a list of its own, such
  // as 0 and 100 for about:blank.
  for (const Case& c : cases) EXPECT_EQ(sb.GetReputationForUrl(QUrl(QString::fromUtf8(c.url))), c.expected) << c.url;
  EXPECT_EQ(sb.GetReputationForUrl(QUrl()), std::nullopt);

  // psl is the name under the public suffix list, literal the one under the old rule. For
  // x.y.example.com.au the suffix is com.au, so the first keeps example.com.au while the second
  // keeps the last two labels. The old rule still gives three labels for news.bbc.co.uk, and it
  // cuts an IP address to 10.20.
  struct HostCase { const char* url; const char* psl; const char* literal; };
  const HostCase hosts[] = {
      {"https://a.b.example.com/", "example.com", "example.com"},
      {"https://news.bbc.co.uk/", "bbc.co.uk", "bbc.co.uk"},
      {"https://x.y.example.com.au/", "example.com.au", "com.au"},  // the old rule cut the name off
      {"https://Shop.Example.ORG/", "example.org", "example.org"},
      {"http://192.168.10.20/", "192.168.10.20", "10.20"},
      {"https://xn--bcher-kva.example/", "xn--bcher-kva.example", "xn--bcher-kva.example"},
  };
  SafeBrowsing::Config literal;
  literal.literalHostRule = true;
  SafeBrowsing old(literal);
  for (const HostCase& h : hosts) {
    const QUrl url(QString::fromUtf8(h.url));
    // The expected name goes through QUrl as well, so both sides have the same spelling of an
    // international name.
    EXPECT_EQ(sb.Host(url), QUrl(QStringLiteral("http://") + QString::fromUtf8(h.psl)).host()) << h.url;
    EXPECT_EQ(old.Host(url), QString::fromUtf8(h.literal)) << h.url;
  }
}

TEST(SafeBrowsing, OnlyValidHostsGoIntoARequestAndOnlyWhenConfigured) {
  FakeTransport transport;
  SafeBrowsing sb(service(), &transport);
  const auto request = sb.requestFor(QStringLiteral("Example.COM"));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->scheme(), QStringLiteral("https"));
  EXPECT_EQ(request->path(), QStringLiteral("/0.4/public_link_json2"));
  const QUrlQuery query(*request);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("hosts"), QUrl::FullyDecoded), QStringLiteral("example.com/"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), QStringLiteral("k&ey"));
  // Two items prove that the & in the key was escaped; left raw, it would have made a third.
  EXPECT_EQ(query.queryItems().size(), 2);
  // Pasted in unchecked, the first three would add a parameter, start a fragment or alter the
  // path. The others are no full host name: a space, a leading hyphen, a single label, nothing.
  for (const char* bad : {"evil.example&key=mine", "a.example#x", "a.example/../x", "a b.example", "-a.example", "example", ""})
    EXPECT_FALSE(sb.requestFor(QString::fromUtf8(bad)).has_value()) << bad;
  EXPECT_EQ(SafeBrowsing::validHost(QStringLiteral("bücher.example")).value_or(QString()), QStringLiteral("xn--bcher-kva.example"));
  // A DNS label holds at most 63 characters, and this one has 64.
  EXPECT_FALSE(SafeBrowsing::validHost(QString(64, u'a') + QStringLiteral(".example")).has_value());
  // A mailto domain with parameters in it is classified but never sent.
  EXPECT_EQ(sb.GetReputationForUrl(QUrl(QStringLiteral("mailto:x@evil.example%26key=mine"))), std::nullopt);
  // This covers the requestFor calls above too: building a request sends nothing.
  EXPECT_TRUE(transport.calls.isEmpty());

  // The plus turns each lambda into a plain function pointer. Without it the three have different
  // types and the list has no common one.
  for (auto change : {+[](SafeBrowsing::Config& c) { c.enabled = false; }, +[](SafeBrowsing::Config& c) { c.apiKeyWot.clear(); },
                      +[](SafeBrowsing::Config& c) { c.serviceBase = QStringLiteral("http://rep.example.net/"); }}) {
    SafeBrowsing::Config c = service();
    change(c);
    FakeTransport none;
    SafeBrowsing off(c, &none);
    EXPECT_EQ(off.GetReputationForUrl(QUrl(QStringLiteral("https://www.example.com/"))), std::nullopt);
    EXPECT_TRUE(none.calls.isEmpty());
  }
}

TEST(SafeBrowsing, CachePendingAnswersFailuresAndTwoInFlight) {
  FakeTransport transport;
  SafeBrowsing sb(service(), &transport);
  QList<QUrl> fetched;
  QObject::connect(&sb, &SafeBrowsing::fetched, [&](const QUrl& u) { fetched << u; });
  const QUrl a(QStringLiteral("https://www.a.example/x")), b(QStringLiteral("https://b.example/")), c(QStringLiteral("https://c.example/"));
  EXPECT_EQ(sb.GetReputationForUrl(a), std::nullopt);
  EXPECT_EQ(sb.GetReputationForUrl(a), std::nullopt);  // pending: no second look-up
  EXPECT_EQ(sb.GetReputationForUrl(b), std::nullopt);
  EXPECT_EQ(sb.GetReputationForUrl(c), std::nullopt);
  // Checked before calls is indexed below.
  ASSERT_EQ(transport.calls.size(), 2);  // the third waits its turn
  EXPECT_EQ(sb.queued(), 1);
  EXPECT_EQ(transport.calls[0].timeoutMs, SafeBrowsing::kTimeoutMs);
  transport.calls[0].done(200, R"({"a.example": {"0": [93, 71], "4": [90, 60]}})");
  EXPECT_EQ(sb.GetReputationForUrl(a), (QList<int>{93, 71}));
  EXPECT_EQ(fetched, QList<QUrl>{a});
  // The answer freed a place, so the queued look-up for c went out and the calls rose from 2 to 3.
  ASSERT_EQ(transport.calls.size(), 3);
  transport.calls[1].done(0, {});  // failed or timed out: stays pending-empty, nothing posted
  EXPECT_EQ(sb.GetReputationForUrl(b), std::nullopt);
  EXPECT_EQ(fetched.size(), 1);
  EXPECT_EQ(transport.calls.size(), 3);  // and is not asked again
  transport.calls[2].done(200, "not json");
  EXPECT_EQ(sb.GetReputationForUrl(c), std::nullopt);
  // An unreadable body with status 200 gives no rating, yet it is announced, unlike the failure
  // before it: the count goes from 1 to 2.
  EXPECT_EQ(fetched.size(), 2);
  // Failed and unreadable answers give their place back as well; otherwise the queue would stall
  // after two of them.
  EXPECT_EQ(sb.inFlight(), 0);
}

}  // namespace
}  // namespace skylark
