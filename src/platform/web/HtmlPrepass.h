// The markup pass run over a message's display HTML before its page gets it: the hints, metas and
// <base> that could fetch, navigate or loosen the page are taken out, and our referrer rule,
// content-security policy and style sheet go first; without remote content an <img> whose source
// is remote keeps it under another name and asks for nothing, and so does a <source> with a remote
// srcset, so its <picture> shows its <img> (the policy refuses whatever remains). Pure and fast: text in, text out. It does not
// try to clean scripts; message pages never run them.
#pragma once

#include <QString>

namespace skylark {

struct PrepassOptions {
  bool remoteAllowed = false;
  QString styleSheet;  // our own CSS, the page's first style
  // The message's own part URLs ("skylark-part://a<account>/<row>/<n>") get this page's token.
  qint64 account = 0;
  qint64 row = 0;
  QString pageToken;
  // A scheme of ours whose images the page may show as well ("skylark-edit:"), empty for none.
  QString ownImageScheme;
};

// The name a held remote image's "src" is given.
inline constexpr char kHeldImageAttribute[] = "data-skylark-remote";
// The name a held remote <source>'s "srcset" is given.
inline constexpr char kHeldSourceSetAttribute[] = "data-skylark-remote-srcset";

QString prepareMessageHtml(const QString& html, const PrepassOptions& options);

// The policy the pass writes into the page.
QString messageContentPolicy(bool remoteAllowed, const QString& ownImageScheme = {});

}  // namespace skylark
