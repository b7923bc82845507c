// The envelope's bytes, the answer reader's limits and the response check, without a server.
#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsAuthPolicy.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "backends/exchange/ews/EwsNames.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;
using namespace std::chrono_literals;

namespace {

using skylark::ews::testing::golden;

// A name resolution's answer as the published documents show it, with the parts the global
// address list reads; and a list's expansion.
QByteArray resolutionAnswer(const QString& resolutions, const QString& klass = QStringLiteral("Warning")) {
  // Several matches arrive as a Warning with an error-like code, which is why that is the default
  // class. Both values are filled in by one call, so a percent sign within the resolutions is left
  // as it is; they are inserted as markup and have to be well formed.
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
             "<m:ResolveNamesResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
             "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
             "<m:ResolveNamesResponseMessage ResponseClass=\"%1\"><m:ResponseCode>ErrorNameResolutionMultipleResults</m:ResponseCode>"
             "<m:ResolutionSet>%2</m:ResolutionSet></m:ResolveNamesResponseMessage></m:ResponseMessages></m:ResolveNamesResponse>"
             "</s:Body></s:Envelope>")
      .arg(klass, resolutions)
      .toUtf8();
}

// Builds one match. The values go in unescaped, so a name with angle brackets is passed as
// entities. An empty contact leaves the Contact element out altogether, which makes the reader
// fall back on the mailbox's name.
QString resolution(const QString& name, const QString& mail, const QString& type, const QString& contact = {}) {
  return QStringLiteral("<t:Resolution><t:Mailbox><t:Name>%1</t:Name><t:EmailAddress>%2</t:EmailAddress><t:RoutingType>SMTP</t:RoutingType>"
                        "<t:MailboxType>%3</t:MailboxType></t:Mailbox>%4</t:Resolution>")
      .arg(name, mail, type,
           contact.isEmpty() ? QString() : QStringLiteral("<t:Contact><t:DisplayName>%1</t:DisplayName></t:Contact>").arg(contact));
}

// Each of the four entries takes another path: a person with a contact name, a public list, a
// private list, and a contact without a mailbox. Results are checked by index, so an entry that
// was dropped or moved would fail the test.
TEST(EwsResolution, EntriesListsAndTheContactsNameAreReadInAnswerOrder) {
  const ResolveNamesRead a = readResolveNames(resolutionAnswer(
      resolution(QStringLiteral("dana"), QStringLiteral("dana@corp.example.com"), QStringLiteral("Mailbox"), QStringLiteral("Dana Whitfield")) +
      resolution(QStringLiteral("Design Team"), QStringLiteral("design@corp.example.com"), QStringLiteral("PublicDL")) +
      resolution(QStringLiteral("Mallory &lt;b&gt;"), QStringLiteral("mallory@corp.example.com"), QStringLiteral("PrivateDL")) +
      QStringLiteral("<t:Resolution><t:Contact><t:DisplayName>No Mailbox</t:DisplayName></t:Contact></t:Resolution>")));
  ASSERT_FALSE(a.error) << a.error.description.toStdString();  // several results: a warning, not an error
  ASSERT_EQ(a.resolutions.size(), 4);
  // The contact's display name takes precedence over the mailbox name "dana"; the second entry has
  // no contact and so shows its mailbox name.
  EXPECT_EQ(a.resolutions[0].fullName(), QStringLiteral("Dana Whitfield"));
  EXPECT_EQ(a.resolutions[0].mail(), QStringLiteral("dana@corp.example.com"));
  EXPECT_FALSE(a.resolutions[0].isGroup);
  EXPECT_TRUE(a.resolutions[1].isGroup);
  EXPECT_EQ(a.resolutions[1].fullName(), QStringLiteral("Design Team"));
  // Of the two list types only PublicDL counts as a group.
  EXPECT_FALSE(a.resolutions[2].isGroup) << "a private list is a single address";
  EXPECT_EQ(a.resolutions[2].fullName(), QStringLiteral("Mallory <b>"));  // text, as the server wrote it
  // An entry without a mailbox is kept and not skipped, so users of the result have to expect a
  // missing mailbox and an empty mail address.
  EXPECT_FALSE(a.resolutions[3].mailbox);
  EXPECT_TRUE(a.resolutions[3].mail().isEmpty());
  EXPECT_EQ(a.resolutions[3].fullName(), QStringLiteral("No Mailbox"));
}

TEST(EwsResolution, AnAnswerNamesAtMostItsBoundOfEntriesAndMembers) {
  QString many;
  // Goes 100 over the bound. The reader keeps the first kMaxResolutions entries and drops the rest
  // without an error, so the last one kept has the number kMaxResolutions - 1.
  for (int i = 0; i < kMaxResolutions + 100; ++i)
    many += resolution(QStringLiteral("P%1").arg(i), QStringLiteral("p%1@corp.example.com").arg(i), QStringLiteral("Mailbox"));
  const ResolveNamesRead a = readResolveNames(resolutionAnswer(many));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.resolutions.size(), kMaxResolutions);
  EXPECT_EQ(a.resolutions.last().mail(), QStringLiteral("p%1@corp.example.com").arg(kMaxResolutions - 1));

  QString members;
  for (int i = 0; i < 3; ++i)
    members += QStringLiteral("<t:Mailbox><t:Name>M%1</t:Name><t:EmailAddress>m%1@corp.example.com</t:EmailAddress></t:Mailbox>").arg(i);
  const QByteArray expansion = QStringLiteral(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:ExpandDLResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
      "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
      "<m:ExpandDLResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
      "<m:DLExpansion>%1</m:DLExpansion></m:ExpandDLResponseMessage></m:ResponseMessages></m:ExpandDLResponse></s:Body></s:Envelope>")
      .arg(members).toUtf8();
  const ExpandDlRead e = readExpandDl(expansion);
  ASSERT_FALSE(e.error);
  ASSERT_EQ(e.members.size(), 3);
  EXPECT_EQ(e.members[2].mail, QStringLiteral("m2@corp.example.com"));
  EXPECT_EQ(e.members[2].name, QStringLiteral("M2"));
}

// The entry is what a user typed, so it must reach the server letter for letter: "<b>&amp" is not
// taken as already escaped, and its ampersand is escaped again to give "&amp;amp".
TEST(EwsResolution, TheRequestsCarryTheTextAsTextAndNobodyFoundIsAnErrorOfItsOwnCode) {
  const QByteArray resolve = resolveNamesEnvelope(QStringLiteral("<b>&amp")).xmlData();
  EXPECT_TRUE(resolve.contains("<ResolveNames xmlns=\"http://schemas.microsoft.com/exchange/services/2006/messages\""));
  EXPECT_TRUE(resolve.contains("ReturnFullContactData=\"true\""));
  EXPECT_TRUE(resolve.contains("<UnresolvedEntry>&lt;b&gt;&amp;amp</UnresolvedEntry>")) << resolve.toStdString();
  const QByteArray expand = expandDlEnvelope(QStringLiteral("design@corp.example.com"), true).xmlData();
  EXPECT_TRUE(expand.contains("<ExpandDL xmlns=")) << expand.toStdString();
  EXPECT_TRUE(expand.contains("<Mailbox><t:EmailAddress>design@corp.example.com</t:EmailAddress></Mailbox>")) << expand.toStdString();
  // Nobody found arrives with the class Error, unlike several matches, which come as a Warning.
  const ResolveNamesRead none = readResolveNames(
      QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                     "<m:ResolveNamesResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\"><m:ResponseMessages>"
                     "<m:ResolveNamesResponseMessage ResponseClass=\"Error\"><m:MessageText>No results were found.</m:MessageText>"
                     "<m:ResponseCode>ErrorNameResolutionNoResults</m:ResponseCode></m:ResolveNamesResponseMessage>"
                     "</m:ResponseMessages></m:ResolveNamesResponse></s:Body></s:Envelope>")
          .toUtf8());
  EXPECT_TRUE(none.error);
  // The code is kept in userInfo so that a caller can tell an empty result from a real failure;
  // the error's presence alone does not show the difference.
  EXPECT_EQ(none.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorNameResolutionNoResults"));
  EXPECT_TRUE(none.resolutions.isEmpty());
}

// Compares whole envelopes byte for byte, so a change in attribute order or white space also
// fails. The flag selects the form: true for a well-known folder name such as inbox, false for an
// id given by the server.
TEST(EwsEnvelope, GetFolderMatchesItsGoldenBytes) {
  EXPECT_EQ(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData().toStdString(),
            golden(QStringLiteral("GetFolder-distinguished.xml")).toStdString());
  EXPECT_EQ(getFolderEnvelope(QStringLiteral("AAMkId=="), false).xmlData().toStdString(),
            golden(QStringLiteral("GetFolder-id.xml")).toStdString());
}

TEST(EwsEnvelope, ShapeWordsAndUserNames) {
  // Only 1 and 2 have words of their own besides 0; codes outside the range, here 5 and -1, fall
  // back to IdOnly, the smallest shape, instead of failing.
  for (const auto& [code, word] : std::vector<std::pair<int, const char*>>{
           {0, "IdOnly"}, {1, "Default"}, {2, "AllProperties"}, {5, "IdOnly"}, {-1, "IdOnly"}})
    EXPECT_EQ(baseShapeType(code), QLatin1String(word)) << code;
  struct Case {
    const char* name;
    const char* domain;
    const char* user;
  };
  // A name is split only at a single backslash with something before it. "a\b\c" has two and
  // "\jdoe" has no domain, so both stay whole as the user, as does the mail form with "@".
  for (const Case c : {Case{"CORP\\jdoe", "CORP", "jdoe"}, Case{"jdoe", "", "jdoe"}, Case{"a\\b\\c", "", "a\\b\\c"},
                       Case{"jdoe@corp.test", "", "jdoe@corp.test"}, Case{"\\jdoe", "", "\\jdoe"}}) {
    const EwsUserName n = splitUserName(QString::fromLatin1(c.name));
    EXPECT_EQ(n.domain, QLatin1String(c.domain)) << c.name;
    EXPECT_EQ(n.user, QLatin1String(c.user)) << c.name;
  }
}

const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
const char* kEnvelopeClose = "</s:Body></s:Envelope>";

QByteArray envelope(const QByteArray& inner) { return QByteArray(kEnvelopeOpen) + inner + kEnvelopeClose; }

// Builds one response message. A null text leaves out the MessageText element, which is not the
// same as an empty one; the error case without text depends on that.
QByteArray message(const char* cls, const char* code, const char* text) {
  QByteArray m = QByteArray("<m:GetFolderResponseMessage ResponseClass=\"") + cls + "\">";
  if (text) m += QByteArray("<m:MessageText>") + text + "</m:MessageText>";
  m += QByteArray("<m:ResponseCode>") + code + "</m:ResponseCode></m:GetFolderResponseMessage>";
  return m;
}

// Joins one or more messages into a single answer; the mixed batch below passes two.
QByteArray response(const QByteArray& messages) {
  return envelope(
      "<m:GetFolderResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
      "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>" +
      messages + "</m:ResponseMessages></m:GetFolderResponse>");
}

// The same document with a line break and indentation between every two tags.
QByteArray indented(const QByteArray& compact) {
  // Only places where one tag directly follows another are changed, so text such as "Busy now"
  // keeps its content. The added white space becomes text nodes between elements, which a reader
  // has to ignore.
  QByteArray out = compact;
  out.replace("><", ">\n    <");
  return out;
}

// The table shows what makes an answer an error: a failed single message or a SOAP fault does. A
// warning does not, even with an error code in it, and neither does a batch in which another
// message succeeded.
TEST(EwsResponseCheck, FixtureAnswersCompactAndIndented) {
  struct Case {
    const char* name;
    QByteArray body;
    bool error;
    const char* description;
    const char* code;
  };
  // A busy server answers with a SOAP fault and no response messages. The code is read from the
  // detail, and the waiting time stands in a Value element that is known only by its Name
  // attribute.
  const QByteArray busy = envelope(
      "<s:Fault><faultcode>a:ErrorServerBusy</faultcode><faultstring>Busy now</faultstring><detail>"
      "<e:ResponseCode xmlns:e=\"http://schemas.microsoft.com/exchange/services/2006/errors\">ErrorServerBusy</e:ResponseCode>"
      "<e:MessageXml xmlns:e=\"http://schemas.microsoft.com/exchange/services/2006/errors\">"
      "<t:Value xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\" Name=\"BackOffMilliseconds\">2000</t:Value>"
      "</e:MessageXml></detail></s:Fault>");
  // Where the server gives no text, a general sentence takes its place, but the response code is
  // still passed on.
  const std::vector<Case> cases = {
      {"error with text", response(message("Error", "ErrorFolderNotFound", "The folder is gone.")), true,
       "The folder is gone.", "ErrorFolderNotFound"},
      {"error without text", response(message("Error", "ErrorAccessDenied", nullptr)), true,
       "The server reported an error", "ErrorAccessDenied"},
      {"warning", response(message("Warning", "ErrorBatchProcessingStopped", "stopped")), false, "", ""},
      {"mixed batch", response(message("Success", "NoError", nullptr) + message("Error", "ErrorItemNotFound", "gone")), false,
       "", ""},
      {"server busy", busy, true, "Busy now", "ErrorServerBusy"},
  };
  for (const Case& c : cases) {
    // Both layouts have to read the same; a reader that took the white space between tags for
    // content would fail only on the second.
    for (const QByteArray& body : {c.body, indented(c.body)}) {
      const EwsAnswer a = readAnswer(body);
      EXPECT_EQ(bool(a.error), c.error) << c.name;
      if (!c.error) continue;
      EXPECT_EQ(a.error.description, QLatin1String(c.description)) << c.name;
      EXPECT_EQ(a.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QLatin1String(c.code)) << c.name;
    }
  }
  // The text "2000" from the fault is handed on as a number under BackOffMs, the same key
  // EwsAuthPolicy uses for the time that is left.
  EXPECT_EQ(readAnswer(busy).error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 2000);
}

TEST(EwsResponseCheck, UnreadableAnswersAreErrorsAndYieldNothing) {
  const QByteArray folder = response(
      "<m:GetFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Folders>"
      "<t:Folder><t:FolderId Id=\"F1\"/><t:DisplayName>Inbox</t:DisplayName><t:TotalCount>12</t:TotalCount>"
      "<t:UnreadCount>x</t:UnreadCount></t:Folder></m:Folders></m:GetFolderResponseMessage>");
  // Reads the intact document first, so the empty results for the damaged copies further down come
  // from the damage and not from a fixture without folders.
  const EwsAnswer whole = readAnswer(folder);
  ASSERT_FALSE(whole.error);
  ASSERT_EQ(whole.folders.size(), 1);
  EXPECT_EQ(whole.folders[0].totalcount, 12);
  EXPECT_EQ(whole.folders[0].unreacount, 0);  // a count that is not a number reads 0

  QByteArray deep = envelope("");
  QByteArray nest;
  // Envelope and Body already count as two levels, so the innermost of the 65 elements lies at
  // depth 67.
  for (int i = 0; i < 65; ++i) nest += "<a>";
  for (int i = 0; i < 65; ++i) nest += "</a>";
  deep = envelope(nest);
  // Some of these are not well formed, while others are but break a limit or are not an envelope:
  // the web page parses as XML and must still be refused. The doctype row declares an entity,
  // which must not be expanded into a result.
  const std::vector<std::pair<const char*, QByteArray>> bad = {
      {"not xml", "this is not XML"},
      {"empty", ""},
      {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>"},
      {"65 deep", deep},
      {"2 MiB text", envelope("<t>" + QByteArray(2 * 1024 * 1024, 'x') + "</t>")},
      {"web page", "<html><body>hello</body></html>"},
  };
  for (const auto& [name, body] : bad) {
    const EwsAnswer a = readAnswer(body);
    // All of them share one code, so callers can treat an unreadable answer as one case whatever
    // the cause.
    EXPECT_EQ(a.error.code, kEwsErrorCode) << name;
    EXPECT_TRUE(a.folders.isEmpty()) << name;
  }
  // Cut at ten points, the folder among them: every one an error, no record returned.
  for (int i = 1; i <= 10; ++i) {
    // The cuts lie at 1/11 to 10/11 of the length, so none is the whole document; with 1100 bytes
    // they would fall at 100, 200 and so on up to 1000. In the late ones the folder may already
    // have been read before the end is missed, and it must be thrown away with the rest.
    const QByteArray cut = folder.left(folder.size() * i / 11);
    const EwsAnswer a = readAnswer(cut);
    EXPECT_EQ(a.error.code, kEwsErrorCode) << i;
    EXPECT_TRUE(a.folders.isEmpty()) << i;
  }
}

// Follows one policy object through its states in turn, so the order of the steps matters: each
// check depends on the calls before it.
TEST(EwsAuthPolicyTest, MethodsRefusalAndBackOff) {
  EwsAuthPolicy p;
  // NTLM over TLS is our own client's, bound to the channel; libcurl's over plain http.
  EXPECT_EQ(p.methodsFor(true), unsigned(http::kAuthNtlm | http::kAuthBasic | http::kAuthNtlmBound));
  EXPECT_EQ(p.methodsFor(false), unsigned(http::kAuthNtlm));
  // Once this sign-in is recorded, with NTLM in both sets, Basic is no longer offered over TLS, so
  // the password stops being sent in a form that can be read back; both NTLM forms remain.
  p.accepted(http::kAuthNtlm | http::kAuthBasic, http::kAuthNtlm | http::kAuthBasic);
  EXPECT_EQ(p.methodsFor(true), unsigned(http::kAuthNtlm | http::kAuthNtlmBound));
  // Time is passed in, so the back-off can be checked at chosen moments without sleeping.
  const auto now = EwsAuthPolicy::Clock::now();
  // The refusal is remembered for this user and password together. The same pair is then stopped
  // before it goes to the server again, while a new password gets through at once. An empty error
  // means admitted.
  p.refused(QStringLiteral("u"), QStringLiteral("bad"));
  EXPECT_TRUE(p.admit(QStringLiteral("u"), QStringLiteral("bad"), now).userInfo.value(QStringLiteral("PasswordRefused")).toBool());
  EXPECT_FALSE(p.admit(QStringLiteral("u"), QStringLiteral("good"), now));
  // Clears the memory, so that even the password refused before may be tried again.
  p.forgetRefusal();
  EXPECT_FALSE(p.admit(QStringLiteral("u"), QStringLiteral("bad"), now));
  // The wait applies whatever the password. One second into the 2000 ms the error reports the 1000
  // ms that remain, not the full time, and at 2001 ms requests are admitted without any further
  // call.
  p.backOff(2000ms, now);
  EXPECT_EQ(p.admit(QStringLiteral("u"), QStringLiteral("good"), now + 1s).userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 1000);
  EXPECT_FALSE(p.admit(QStringLiteral("u"), QStringLiteral("good"), now + 2001ms));
}

}  // namespace
