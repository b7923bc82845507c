// The Services pane's WebDAV row as the root builds it, against Debian's Apache with mod_dav over
// TLS from the test CA: the box signs in through the link, shows what the server answered, and
// the row reads "linked" only once the server took the password; Sign Out forgets it all again.
#include <gtest/gtest.h>

#include "AppTestHome.h"
#include "app/root/CloudLinksBuilder.h"
#include "app/root/ServicesBuilder.h"
#include "../services/cloud/CloudPeers.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/net/HttpEngine.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/prefs/ConfigServicesView.h"
#include "settings/prefs/WebDavBox.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

// Runs main-queue work until the condition holds or the time is up, and returns which of the two
// it was. Callers assert on the result, so a missing answer fails the test after 20 seconds
// instead of hanging it.
bool pumpUntil(const std::function<bool()>& condition, int ms = 20000) {
  return MainQueue::shared()->pumpUntil(condition, std::chrono::milliseconds(ms));
}

TEST(WebDavServicesPane, TheBoxSignsInAndTheRowIsLinkedOnlyOnceTheServerTookThePassword) {
  SKYLARK_REQUIRE_SERVERS();
  testing::ApacheDav dav;
  // The server knows one user, ann with pane-secret; the sign-in tries below are measured against
  // this pair.
  if (!dav.start(QStringLiteral("ann"), QStringLiteral("pane-secret"), cloud::testing::testCert(QStringLiteral("server.crt")),
                 cloud::testing::testCert(QStringLiteral("server.key")))) SKYLARK_MISSING_PEER(dav.why.toStdString());
  testing::Home home;
  QTemporaryDir stores;
  // The test keeps its own pointer to the store the link writes to, so it can look for the
  // password there without asking the link.
  const auto secrets = std::make_shared<SecretStoreFile>(stores.path());
  CloudLinksParts cloud;
  // The server's certificate comes from the test certificates, so the link is given the matching
  // CA file for its https connection.
  cloud.webDav = cloud::WebDavLink::create({secrets, http::HttpEngine::create(),
                                            std::make_shared<UserDefaults>(stores.filePath(QStringLiteral("defaults.ini"))),
                                            MainQueue::shared(), {}, testing::TestServers::get().caFile});
  const ServicesParts parts = buildServices(nullptr, cloud);
  ASSERT_TRUE(parts.services);
  QStringList names;
  for (const ConfigServicePtr& s : parts.services->data()) names << s->serviceName();
  // The rest of the test addresses the row by the number 8, so its place is checked first. A
  // service inserted before it would otherwise send the later checks to another row.
  ASSERT_EQ(names.indexOf(QStringLiteral("WebDAV")), 8) << names.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(parts.services->data()[8]->client()->standInName().isEmpty()) << "the WebDAV row is a stand-in";

  ConfigServicesView view(QRectF(0, 0, 600, 420), parts.services);
  view.show();
  view.table()->selectRowIndexes(KIndexSet{8}, false);
  WebDavBox* box = nullptr;
  // The condition also stores the box it finds, so box is set once the wait succeeds.
  ASSERT_TRUE(pumpUntil([&] { return (box = dynamic_cast<WebDavBox*>(view.rightView()->replaceView())) != nullptr; }));
  EXPECT_EQ(box->status(), "No server is linked.");

  struct Try {
    QString server, password, says;
    bool linked;
  };
  const QString https = QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.port);
  // The failures come first, so "not linked" is checked while nothing has been linked yet. The
  // http try carries the right password, which leaves the scheme as the only reason for its
  // refusal.
  const QList<Try> tries = {
      {QStringLiteral("http://127.0.0.1:%1/dav/").arg(dav.port), QStringLiteral("pane-secret"), QStringLiteral("Only an https address"), false},
      {https, QStringLiteral("wrong"), QStringLiteral("refused the user name or password of ann"), false},
      {https, QStringLiteral("pane-secret"), QStringLiteral("Linked to %1 as ann.").arg(https), true},
  };
  for (const Try& t : tries) {
    box->serverField()->setStringValue(t.server);
    box->userField()->setStringValue(QStringLiteral("ann"));
    box->passwordField()->setStringValue(t.password);
    box->clickSignIn();
    ASSERT_TRUE(pumpUntil([&] { return box->status().contains(t.says); })) << t.server.toStdString() << ": " << box->status().toStdString();
    EXPECT_EQ(parts.services->data()[8]->enabled(), t.linked) << t.server.toStdString();
    EXPECT_EQ(secrets->get(QLatin1String(cloud::WebDavSettings::kSecretService), QStringLiteral("ann@127.0.0.1:%1").arg(dav.port)).found(),
              t.linked);
  }
  EXPECT_TRUE(box->passwordField()->stringValue().isEmpty()) << "the password stays in the box after it was kept";
  // A box made again shows what is linked.
  view.table()->selectRowIndexes(KIndexSet{0}, false);
  // Row 0 puts a different kind of box in the right view. Waiting for it makes sure that the next
  // WebDavBox found is not simply the one still standing there.
  ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<ServiceUnavailableBox*>(view.rightView()->replaceView()) != nullptr; }));
  view.table()->selectRowIndexes(KIndexSet{8}, false);
  ASSERT_TRUE(pumpUntil([&] {
    auto* again = dynamic_cast<WebDavBox*>(view.rightView()->replaceView());
    // The address comes back into the new box, but the password field stays empty even though the
    // password is stored.
    return again && again->status() == QStringLiteral("Linked to %1 as ann.").arg(https) &&
           again->serverField()->stringValue() == https && again->passwordField()->stringValue().isEmpty();
  }));

  // Sign Out: the password leaves the secret store, the settings the defaults, the composer gets
  // no service to share through, and the row and a box made again read unlinked.
  box = dynamic_cast<WebDavBox*>(view.rightView()->replaceView());
  ASSERT_TRUE(box);
  ASSERT_FALSE(box->signOutButton()->isHidden()) << "no Sign Out while a server is linked";
  // This makes the check after Sign Out meaningful: client() goes from set to null.
  ASSERT_TRUE(cloud.webDav->client()) << "the linked server gives no service";
  box->clickSignOut();
  ASSERT_TRUE(pumpUntil([&] { return box->status() == QStringLiteral("No server is linked."); })) << box->status().toStdString();
  EXPECT_TRUE(box->signOutButton()->isHidden());
  EXPECT_TRUE(box->serverField()->stringValue().isEmpty());
  EXPECT_FALSE(secrets->get(QLatin1String(cloud::WebDavSettings::kSecretService), QStringLiteral("ann@127.0.0.1:%1").arg(dav.port)).found());
  EXPECT_FALSE(cloud.webDav->client()) << "a signed-out server still takes files";
  EXPECT_FALSE(parts.services->data()[8]->enabled());
  // A second link on the same secret store, with the defaults file opened anew, sees what was
  // stored and not what the first link holds in memory.
  const auto reread = cloud::WebDavLink::create({secrets, http::HttpEngine::create(),
                                                 std::make_shared<UserDefaults>(stores.filePath(QStringLiteral("defaults.ini"))),
                                                 MainQueue::shared(), {}, {}});
  bool read = false;
  reread->load([&] { read = true; });
  // linked() is asked only after the load callback has run; before that, "not linked" could just
  // mean "not read yet".
  ASSERT_TRUE(pumpUntil([&] { return read; }));
  EXPECT_FALSE(reread->linked()) << "the settings outlived Sign Out";
  // The same detour over row 0 as above, this time to see that a new box starts unlinked and hides
  // Sign Out.
  view.table()->selectRowIndexes(KIndexSet{0}, false);
  ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<ServiceUnavailableBox*>(view.rightView()->replaceView()) != nullptr; }));
  view.table()->selectRowIndexes(KIndexSet{8}, false);
  ASSERT_TRUE(pumpUntil([&] {
    auto* again = dynamic_cast<WebDavBox*>(view.rightView()->replaceView());
    return again && again->status() == QStringLiteral("No server is linked.") && again->signOutButton()->isHidden();
  }));
}

}  // namespace
}  // namespace skylark
