// The request rule as one table: (URL, resource type, navigation, allowed) → verdict.
#include "platform/web/LoadDecision.h"

#include <gtest/gtest.h>

using namespace skylark;
using I = QWebEngineUrlRequestInfo;

namespace {

// The first four fields are the arguments of decideLoad() in its own order, and the last is the
// answer expected. Rows are filled by position, so moving a field means changing the whole table.
struct Case {
  const char* url;
  I::ResourceType type;
  // The way a request came about can overturn the answer for the same address: an allowed remote
  // image passes as Other but is blocked as Redirect, since a redirect could lead from a permitted
  // address to another one.
  I::NavigationType nav;
  // Whether the reader lets this message load remote content. In this table it changes the answer
  // only for images, style sheets and fonts over http or https.
  bool allowed;
  // BlockRemote differs from Block in that permission would change it: each row expecting it has a
  // twin with allowed set to true that expects Allow. A plain Block holds either way.
  LoadVerdict verdict;
};

const Case kCases[] = {
    // Our own page: only as the main frame, never by a link, a form or a redirect.
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeMainFrame, I::NavigationTypeTyped, false, LoadVerdict::Allow},
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeMainFrame, I::NavigationTypeReload, false, LoadVerdict::Allow},
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeMainFrame, I::NavigationTypeRedirect, false, LoadVerdict::Block},
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeMainFrame, I::NavigationTypeLink, true, LoadVerdict::Block},
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeSubFrame, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"skylark-msg://a1/2/3?t=00112233445566778899aabbccddeeff", I::ResourceTypeMainFrame, I::NavigationTypeFormSubmitted, true, LoadVerdict::Block},
    // Parts: images, media, styles and fonts; never scripts, frames or by redirect.
    {"skylark-part://a1/2/0", I::ResourceTypeImage, I::NavigationTypeOther, false, LoadVerdict::Allow},
    {"skylark-part://a1/2/0", I::ResourceTypeMedia, I::NavigationTypeOther, false, LoadVerdict::Allow},
    {"skylark-part://a1/2/0", I::ResourceTypeScript, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"skylark-part://a1/2/0", I::ResourceTypeSubFrame, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"skylark-part://a1/2/0", I::ResourceTypeImage, I::NavigationTypeRedirect, true, LoadVerdict::Block},
    // data: is local, as an image only.
    {"data:image/png;base64,AAAA", I::ResourceTypeImage, I::NavigationTypeOther, false, LoadVerdict::Allow},
    {"data:text/html,<p>x", I::ResourceTypeSubFrame, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"data:text/javascript,1", I::ResourceTypeScript, I::NavigationTypeOther, true, LoadVerdict::Block},
    // Remote: images, style sheets and fonts only when allowed; reported when not.
    {"http://t.example/p.png", I::ResourceTypeImage, I::NavigationTypeOther, false, LoadVerdict::BlockRemote},
    {"http://t.example/p.png", I::ResourceTypeImage, I::NavigationTypeOther, true, LoadVerdict::Allow},
    {"https://t.example/s.css", I::ResourceTypeStylesheet, I::NavigationTypeOther, false, LoadVerdict::BlockRemote},
    {"https://t.example/s.css", I::ResourceTypeStylesheet, I::NavigationTypeOther, true, LoadVerdict::Allow},
    {"https://t.example/f.woff", I::ResourceTypeFontResource, I::NavigationTypeOther, false, LoadVerdict::BlockRemote},
    {"https://t.example/f.woff", I::ResourceTypeFontResource, I::NavigationTypeOther, true, LoadVerdict::Allow},
    {"http://t.example/p.png", I::ResourceTypeImage, I::NavigationTypeRedirect, true, LoadVerdict::Block},
    {"https://t.example/v.mp4", I::ResourceTypeMedia, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/a.js", I::ResourceTypeScript, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/", I::ResourceTypeSubFrame, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/", I::ResourceTypeMainFrame, I::NavigationTypeLink, true, LoadVerdict::Block},
    {"https://t.example/", I::ResourceTypeMainFrame, I::NavigationTypeRedirect, true, LoadVerdict::Block},
    {"https://t.example/x", I::ResourceTypeXhr, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/ping", I::ResourceTypePing, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/csp", I::ResourceTypeCspReport, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/next", I::ResourceTypePrefetch, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/favicon.ico", I::ResourceTypeFavicon, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/w.js", I::ResourceTypeWorker, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/sw.js", I::ResourceTypeServiceWorker, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/sw.js", I::ResourceTypeSharedWorker, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/o", I::ResourceTypeObject, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/u", I::ResourceTypeUnknown, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"https://t.example/u", I::ResourceTypeSubResource, I::NavigationTypeOther, true, LoadVerdict::Block},
    // Other schemes never load, allowed or not.
    {"file:///etc/passwd", I::ResourceTypeImage, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"ftp://t.example/p.png", I::ResourceTypeImage, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"ws://t.example/s", I::ResourceTypeWebSocket, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"javascript:alert(1)", I::ResourceTypeMainFrame, I::NavigationTypeLink, true, LoadVerdict::Block},
    {"blob:skylark-msg://a1/uuid", I::ResourceTypeImage, I::NavigationTypeOther, true, LoadVerdict::Block},
    {"cid:logo@x", I::ResourceTypeImage, I::NavigationTypeOther, true, LoadVerdict::Block},
};

}  // namespace

// The rule is a plain function of its four arguments, so it is checked here without a profile, a
// page or a server.
TEST(LoadDecision, Table) {
  for (const Case& c : kCases) {
    // EXPECT lets the remaining rows run after a mismatch, so one run shows every row that a
    // change to the rule affects. Rows have no names, so the message prints the inputs, with the
    // enums as numbers. The function is called a second time just to name the verdict it gave,
    // which relies on equal arguments giving equal answers.
    EXPECT_EQ(decideLoad(QUrl(QString::fromLatin1(c.url)), c.type, c.nav, c.allowed), c.verdict)
        << c.url << " type " << int(c.type) << " nav " << int(c.nav) << " allowed " << c.allowed << ": got "
        << loadVerdictName(decideLoad(QUrl(QString::fromLatin1(c.url)), c.type, c.nav, c.allowed));
  }
}
