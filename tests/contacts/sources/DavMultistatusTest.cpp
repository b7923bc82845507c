// The multistatus reader over the answers CardDAV servers write: namespaces as prefixes and as
// defaults, a 507 inside a 207, percent-encoded hrefs, an empty sync answer, properties in a
// refused propstat, a card over the size limit, and answers that are no multistatus at all.
#include <gtest/gtest.h>

#include "contacts/sources/DavMultistatus.h"

namespace skylark {
namespace {

struct Row {
  const char* what;
  QByteArray xml;
  // What is expected: "href status etag|..." per response, the top sync-token, truncation.
  QStringList responses;
  QString syncToken;
  bool truncated = false;
  int error = 0;
};

QString shown(const DavResponse& r) {
  QString s = r.href + QLatin1Char(' ') + QString::number(r.status) + QLatin1Char(' ') + r.etag;
  if (r.addressbook) s += QStringLiteral(" addressbook");
  else if (r.collection) s += QStringLiteral(" collection");
  if (!r.addressData.isEmpty()) s += QStringLiteral(" card:") + QString::number(r.addressData.size());
  if (!r.displayName.isEmpty()) s += QStringLiteral(" name:") + r.displayName;
  if (!r.principal.isEmpty()) s += QStringLiteral(" principal:") + r.principal;
  if (!r.addressbookHome.isEmpty()) s += QStringLiteral(" home:") + r.addressbookHome;
  if (!r.syncToken.isEmpty()) s += QStringLiteral(" token:") + r.syncToken;
  return s;
}

TEST(DavMultistatus, ReadsWhatServersWriteWhateverTheirNamespacesAndRefusesWhatIsNoMultistatus) {
  const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEND:VCARD\r\n";
  const QByteArray big(DavMultistatus::kMaxCardBytes + 10, 'x');
  const std::vector<Row> rows = {
      {"prefixes",
       "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
       "<d:response><d:href>/alice/book/ada.vcf</d:href><d:propstat><d:prop><d:getetag>\"e1\"</d:getetag>"
       "<card:address-data>" + card + "</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
       "</d:multistatus>",
       // XML reads the card's CR LF line ends as LF (a server keeps a CR only as &#13;).
       {QStringLiteral("/alice/book/ada.vcf 200 \"e1\" card:%1").arg(card.size() - card.count('\r'))}},
      {"default namespaces, and a prefix bound to DAV: twice",
       "<multistatus xmlns=\"DAV:\"><response><href>/alice/</href><propstat><prop>"
       "<resourcetype><collection/><addressbook xmlns=\"urn:ietf:params:xml:ns:carddav\"/></resourcetype>"
       "<displayname>Friends</displayname><x:sync-token xmlns:x=\"DAV:\">http://t/1</x:sync-token></prop>"
       "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
       {QStringLiteral("/alice/ 200  addressbook name:Friends token:http://t/1")}},
      {"discovery: principal and home",
       "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:response><D:href>/</D:href><D:propstat><D:prop>"
       "<D:current-user-principal><D:href>/alice/</D:href></D:current-user-principal>"
       "<C:addressbook-home-set><D:href>http://h/alice%20home/</D:href></C:addressbook-home-set>"
       "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>",
       {QStringLiteral("/ 200  principal:/alice/ home:/alice home/")}},
      {"percent-encoded hrefs, absolute or not",
       "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/b/J%C3%BCrgen%20M.vcf</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
       "<d:response><d:href>https://dav.example/b/%40at.vcf</d:href><d:propstat><d:prop><d:getetag>e2</d:getetag></d:prop>"
       "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>",
       {QString::fromUtf8("/b/Jürgen M.vcf 404 "), QStringLiteral("/b/@at.vcf 200 e2")}},
      {"a 507 inside the 207: cut short",
       "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/b/1.vcf</d:href><d:propstat><d:prop><d:getetag>a</d:getetag></d:prop>"
       "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
       "<d:response><d:href>/b/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>"
       "<d:sync-token>tok-2</d:sync-token></d:multistatus>",
       {QStringLiteral("/b/1.vcf 200 a"), QStringLiteral("/b/ 507 ")}, QStringLiteral("tok-2"), true},
      {"an empty sync answer",
       "<d:multistatus xmlns:d=\"DAV:\"><d:sync-token>http://radicale/sync/3</d:sync-token></d:multistatus>", {},
       QStringLiteral("http://radicale/sync/3")},
      {"a refused propstat gives no properties",
       "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/b/x.vcf</d:href>"
       "<d:propstat><d:prop><d:displayname>secret</d:displayname></d:prop><d:status>HTTP/1.1 403 Forbidden</d:status></d:propstat>"
       "<d:propstat><d:prop><d:getetag>g</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>",
       {QStringLiteral("/b/x.vcf 200 g")}},
      {"a card over the limit loses its data, not its entry",
       "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>/b/big.vcf</d:href>"
       "<d:propstat><d:prop><d:getetag>b</d:getetag><c:address-data>" + big + "</c:address-data></d:prop>"
       "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>",
       {QStringLiteral("/b/big.vcf 200 b")}},
      {"a look-alike in another namespace", "<multistatus xmlns=\"urn:other\"><response/></multistatus>", {}, {}, false,
       DavMultistatus::NotMultistatus},
      {"not XML", "<d:multistatus xmlns:d=\"DAV:\"><d:response>", {}, {}, false, DavMultistatus::NotXml},
      {"an HTML error page", "<html><body>502</body></html>", {}, {}, false, DavMultistatus::NotMultistatus},
  };
  for (const Row& row : rows) {
    const DavMultistatus read = DavMultistatus::read(row.xml);
    EXPECT_EQ(read.error.code, row.error) << row.what << ": " << read.error.description.toStdString();
    QStringList got;
    for (const DavResponse& r : read.responses) got << shown(r);
    EXPECT_EQ(got.join(u'|').toStdString(), row.responses.join(u'|').toStdString()) << row.what;
    EXPECT_EQ(read.syncToken, row.syncToken) << row.what;
    EXPECT_EQ(read.truncated, row.truncated) << row.what;
  }
  EXPECT_EQ(DavMultistatus::read("<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:response><d:href>/b</d:href>"
                                 "<d:propstat><d:prop><c:address-data>" + big + "</c:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                                 "</d:propstat></d:response></d:multistatus>")
                .oversizedCards,
            1);
}

}  // namespace
}  // namespace skylark
