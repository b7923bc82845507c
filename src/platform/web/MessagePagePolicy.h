// What one message page may do, fixed when the page is made: its own URL (the only main-frame
// load it accepts), its load generation, whether the user allowed remote content for it, and the
// random nonce that marks the internal links our own code made.
#pragma once

#include <QString>
#include <QUrl>

namespace skylark {

struct MessagePagePolicy {
  QUrl ownUrl;
  quint64 generation = 0;
  bool remoteAllowed = false;
  QString nonce;

  // 128 random bits as lower-case hex: page tokens and nonces.
  static QString randomToken();
};

}  // namespace skylark
