// Whether a message page may make one request: a pure function of the URL, the resource type, the
// navigation type and whether the page was allowed remote content. The interceptor of every page
// asks it; nothing else lets a request through.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace skylark {

enum class LoadVerdict {
  Allow,
  Block,        // never loads, whatever the user allows
  BlockRemote,  // remote content that "Load Images" would let in: reported to the remote-images bar
};

LoadVerdict decideLoad(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type,
                       QWebEngineUrlRequestInfo::NavigationType navigation, bool remoteAllowed);

const char* loadVerdictName(LoadVerdict verdict);

}  // namespace skylark
