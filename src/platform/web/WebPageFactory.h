// The only place pages that show mail are made: from the mail profile, with the page policy, its
// interceptor, our page script in the isolated world and the bridge bound to that world only.
#pragma once

#include "platform/web/MessagePagePolicy.h"

#include <QString>

class QObject;

namespace skylark {

class PolicyPage;

class WebPageFactory {
 public:
  enum class Kind { Message, Print, Offscreen, QuickReply };

  static PolicyPage* makePage(Kind kind, const MessagePagePolicy& policy, QObject* parent = nullptr);

  // Our style sheets ("style.css", "styleflat.css"), read once from the resources.
  static QString styleSheet(bool inlineQuotes);
};

}  // namespace skylark
