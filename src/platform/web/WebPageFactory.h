// The only place pages that show mail are made: from the mail profile, with the page policy, its
// interceptor, our page script in the isolated world and the bridge bound to that world only.
#pragma once

#include "platform/web/MessagePagePolicy.h"

#include <QString>
#include <QWebEngineScript>

class QObject;

namespace skylark {

class PolicyPage;

class WebPageFactory {
 public:
  enum class Kind { Message, Print, Offscreen, QuickReply };

  static PolicyPage* makePage(Kind kind, const MessagePagePolicy& policy, QObject* parent = nullptr);
  // Our page script for one page: it runs only in the document at the policy's own address.
  static QWebEngineScript pageScript(const MessagePagePolicy& policy);

  // Our style sheets ("style.css", "styleflat.css"), read once from the resources.
  static QString styleSheet(bool inlineQuotes);
  // The print page's style sheet ("stylePrint.css").
  static QString printStyleSheet();
};

}  // namespace skylark
