// The servers the tests share files through, with TLS from the test CA, each in a folder of its
// own: Debian's Apache with mod_dav (support/ApacheDav.h), and the same Apache as a Nextcloud
// server with the share API's stand-in behind it (support/NextcloudStandIn.h).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "platform/foundation/Error.h"

#include "support/ApacheDav.h"
#include "support/NextcloudStandIn.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark::cloud::testing {

inline QString testCert(const QString& name) {
  return QFileInfo(skylark::testing::TestServers::get().caFile).dir().filePath(name);
}

using skylark::testing::ApacheDav;

// Calls `call` with a completion and waits, 30 s at most, for the error it is answered with.
inline Error answerOf(const std::function<void(std::function<void(Error)>)>& call) {
  std::mutex m;
  std::optional<Error> got;
  call([&](Error e) {
    std::lock_guard lock(m);
    got = e;
  });
  EXPECT_TRUE(skylark::testing::waitFor([&] {
    std::lock_guard lock(m);
    return got.has_value();
  }, std::chrono::seconds(30)));
  std::lock_guard lock(m);
  return got.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
}

// A Nextcloud server for user "ann" with the app password "app-password-1": Apache's real upload,
// the share API's stand-in behind it.
struct FakeNextcloud : skylark::testing::NextcloudStandIn {
  bool start(const QString& mode) {
    const bool up = NextcloudStandIn::start(QStringLiteral("ann"), QStringLiteral("app-password-1"), mode,
                                            testCert(QStringLiteral("server.crt")), testCert(QStringLiteral("server.key")));
    if (!up) ADD_FAILURE() << why.toStdString();
    return up;
  }
};

}  // namespace skylark::cloud::testing
