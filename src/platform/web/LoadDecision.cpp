// The request rule of message pages. Our own schemes pass only as the kind of resource they serve;
// data: passes only as an image; http(s) passes only as an image, a style sheet or a font, only
// when the page was allowed remote content, and never as a redirect. Everything else is refused.
#include "platform/web/LoadDecision.h"

#include "platform/web/EditorSchemeHandler.h"
#include "platform/web/MessageUrl.h"

namespace skylark {

using Info = QWebEngineUrlRequestInfo;

LoadVerdict decideLoad(const QUrl& url, Info::ResourceType type, Info::NavigationType navigation, bool remoteAllowed) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String(kMessageScheme)) {
    // The page itself; a message page is never a frame inside another page.
    return type == Info::ResourceTypeMainFrame && navigation != Info::NavigationTypeRedirect &&
                   navigation != Info::NavigationTypeFormSubmitted && navigation != Info::NavigationTypeLink
               ? LoadVerdict::Allow
               : LoadVerdict::Block;
  }
  if (scheme == QLatin1String(kEditScheme)) {
    // The editor's document, as a message page is loaded, and its draft's inline images.
    if (type == Info::ResourceTypeImage) return navigation == Info::NavigationTypeRedirect ? LoadVerdict::Block : LoadVerdict::Allow;
    return type == Info::ResourceTypeMainFrame && navigation != Info::NavigationTypeRedirect &&
                   navigation != Info::NavigationTypeFormSubmitted && navigation != Info::NavigationTypeLink
               ? LoadVerdict::Allow
               : LoadVerdict::Block;
  }
  if (scheme == QLatin1String(kPartScheme)) {
    switch (type) {
      case Info::ResourceTypeImage:
      case Info::ResourceTypeMedia:
      case Info::ResourceTypeStylesheet:
      case Info::ResourceTypeFontResource:
        return navigation == Info::NavigationTypeRedirect ? LoadVerdict::Block : LoadVerdict::Allow;
      default:
        return LoadVerdict::Block;
    }
  }
  if (scheme == QLatin1String("data")) return type == Info::ResourceTypeImage ? LoadVerdict::Allow : LoadVerdict::Block;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return LoadVerdict::Block;
  switch (type) {
    case Info::ResourceTypeImage:
    case Info::ResourceTypeStylesheet:
    case Info::ResourceTypeFontResource:
      if (navigation == Info::NavigationTypeRedirect) return LoadVerdict::Block;
      return remoteAllowed ? LoadVerdict::Allow : LoadVerdict::BlockRemote;
    default:
      // Frames, scripts, media, XHR, pings, prefetches, workers, favicons, navigations, unknown.
      return LoadVerdict::Block;
  }
}

const char* loadVerdictName(LoadVerdict verdict) {
  switch (verdict) {
    case LoadVerdict::Allow: return "allow";
    case LoadVerdict::Block: return "block";
    case LoadVerdict::BlockRemote: return "remote";
  }
  return "?";
}

}  // namespace skylark
