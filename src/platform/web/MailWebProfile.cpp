// Made on first use and kept for the process's life; the engine wants it gone before the
// application object, so it is owned by the application and deleted with it.
#include "platform/web/MailWebProfile.h"

#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/MessageUrl.h"

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace skylark {

namespace {

bool prepared = false;
QWebEngineProfile* profile = nullptr;
MessageSchemeHandler* handler = nullptr;

void registerScheme(const char* name, QWebEngineUrlScheme::Flags more) {
  QWebEngineUrlScheme scheme(name);
  // A local origin: the engine refuses every remote subresource of it unless the page is allowed
  // remote content. Never SecureScheme.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme | more);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

void MailWebProfile::prepareProcess() {
  if (prepared) return;
  prepared = true;
  // Message pages load their parts, another local scheme; without local access the engine refuses
  // them before our handler is asked. file: stays refused (the page setting and the interceptor).
  registerScheme(kMessageScheme, QWebEngineUrlScheme::LocalAccessAllowed);
  registerScheme(kPartScheme, {});
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--process-per-site")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--process-per-site";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

bool MailWebProfile::processPrepared() { return prepared; }

const char* MailWebProfile::userAgent() { return "Mozilla/5.0"; }

QWebEngineProfile* MailWebProfile::shared() {
  if (profile) return profile;
  profile = new QWebEngineProfile(QCoreApplication::instance());  // no storage name: off the record
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest&) { return false; });
  profile->setHttpUserAgent(QString::fromLatin1(userAgent()));
  profile->setHttpAcceptLanguage(QStringLiteral("en"));
  profile->setSpellCheckEnabled(false);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
  QWebEngineSettings* s = profile->settings();
  using S = QWebEngineSettings;
  for (const auto off : {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
                         S::JavascriptCanPaste, S::PluginsEnabled, S::PdfViewerEnabled, S::AutoLoadIconsForPage,
                         S::DnsPrefetchEnabled, S::HyperlinkAuditingEnabled, S::NavigateOnDropEnabled,
                         S::LocalStorageEnabled, S::ErrorPageEnabled, S::LocalContentCanAccessFileUrls,
                         S::LocalContentCanAccessRemoteUrls, S::WebGLEnabled, S::Accelerated2dCanvasEnabled,
                         S::FocusOnNavigationEnabled, S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
                         S::ScreenCaptureEnabled, S::WebRTCPublicInterfacesOnly, S::AllowWindowActivationFromJavaScript,
                         S::FullScreenSupportEnabled, S::PlaybackRequiresUserGesture, S::ShowScrollBars})
    s->setAttribute(off, false);
  // Media never plays by itself.
  s->setAttribute(S::PlaybackRequiresUserGesture, true);
  s->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  s->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
  handler = new MessageSchemeHandler(profile);
  profile->installUrlSchemeHandler(kMessageScheme, handler);
  profile->installUrlSchemeHandler(kPartScheme, handler);
  return profile;
}

MessageSchemeHandler* MailWebProfile::schemeHandler() {
  shared();
  return handler;
}

}  // namespace skylark
