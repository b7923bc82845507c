// The only place pages that show mail are made: from the mail profile, with the page policy, its
// interceptor, our page script in the isolated world and the bridge bound to that world only.
#pragma once

#include "platform/web/MessagePagePolicy.h"

#include <QString>
#include <QWebEngineScript>

class QObject;

namespace skylark {

class MailWebProfile;
class PolicyPage;

class WebPageFactory {
 public:
  enum class Kind { Message, Print, Offscreen, QuickReply, Editor };

  // A page of `web`'s profile, whose scheme handler serves its body.
  static PolicyPage* makePage(Kind kind, const MailWebProfile& web, const MessagePagePolicy& policy, QObject* parent = nullptr);
  // Readies a page made here for its next load under a new policy, as a new page would be: the
  // policy and a new interceptor (the old one goes, so nothing of the last load's document is
  // let in by it); its bridge starts the new generation, so nothing that document still says is
  // heard, and the page script takes the new state from it. Its web contents stay, so
  // the load costs a navigation instead of a new page. The caller loads it with loadOwn().
  static void reusePage(PolicyPage* page, const MessagePagePolicy& policy);
  // Our page script, made once for a page's life: it takes each load's generation and nonce from
  // the page's bridge, and only in the document at the bridge's address.
  static QWebEngineScript pageScript(const MessagePagePolicy& policy);
  // The editor page's script, in place of the page script on pages of the kind Editor.
  static QWebEngineScript editorScript(const MessagePagePolicy& policy);

  // Our style sheets ("style.css", "styleflat.css"), read once from the resources.
  static QString styleSheet(bool inlineQuotes);
  // The print page's style sheet ("stylePrint.css").
  static QString printStyleSheet();

 private:
  static void installPolicy(PolicyPage* page, const MessagePagePolicy& policy);
};

}  // namespace skylark
