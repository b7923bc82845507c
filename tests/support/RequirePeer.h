// What a test does when a peer it talks to is missing (the loopback servers, a private bus,
// dnsmasq, the OAuth stand-in, the Secret Service): skipped on a developer's machine, failed
// under CI=true, so a run that tested nothing never passes silently.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace skylark::testing {

// True under continuous integration (CI set to anything but "", "0" or "false").
inline bool peersRequired() {
  const QByteArray ci = qgetenv("CI").trimmed().toLower();
  return !ci.isEmpty() && ci != "0" && ci != "false";
}

}  // namespace skylark::testing

// Ends the calling test (or its SetUp) because a peer is missing; `why` is streamed as text.
#define SKYLARK_MISSING_PEER(why)                                                       \
  do {                                                                                  \
    if (::skylark::testing::peersRequired()) FAIL() << "peer missing under CI: " << why; \
    GTEST_SKIP() << why;                                                                \
  } while (0)
