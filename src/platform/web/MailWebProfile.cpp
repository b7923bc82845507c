// The engine's profile is owned by the application and deleted with it, before the application
// object goes, as the engine wants.
#include "platform/web/MailWebProfile.h"

#include "platform/web/EditorSchemeHandler.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/MessageUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace skylark {

namespace {

bool prepared = false;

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
  // The editor's document loads the draft's inline images from its own scheme.
  registerScheme(kEditScheme, QWebEngineUrlScheme::LocalAccessAllowed);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", processFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  // The engine reads its dictionaries' folder once, at its start.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DICTIONARIES_PATH")) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QStringList folders{QDir::cleanPath(exe + QStringLiteral("/../share/skylark/qtwebengine_dictionaries"))};
#ifdef SKYLARK_BUILD_DICTIONARIES
    folders << QStringLiteral(SKYLARK_BUILD_DICTIONARIES);
#endif
    for (const QString& folder : folders) {
      if (!QDir(folder).entryList({QStringLiteral("*.bdic")}, QDir::Files).isEmpty()) {
        qputenv("QTWEBENGINE_DICTIONARIES_PATH", QFile::encodeName(folder));
        break;
      }
    }
  }
}

QString MailWebProfile::dictionariesPath() { return qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH"); }

QStringList MailWebProfile::dictionaryLanguages() {
  const QString path = dictionariesPath();
  if (path.isEmpty()) return {};
  QStringList out;
  for (const QFileInfo& f : QDir(path).entryInfoList({QStringLiteral("*.bdic")}, QDir::Files, QDir::Name)) out << f.completeBaseName();
  return out;
}

QStringList MailWebProfile::setSpellChecking(bool on, const QStringList& languages) const {
  const QStringList present = dictionaryLanguages();
  QStringList chosen;
  if (on && !languages.isEmpty()) {
    for (const QString& l : languages)
      if (present.contains(l)) chosen << l;
  } else if (on) {
    // The system's language: its own country's dictionary, else one of the same language.
    // The C locale reads as English, as Qt reads it.
    QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == QLatin1String("C") || locale == QLatin1String("POSIX")) locale = QStringLiteral("en-US");
    const QString language = locale.section(u'-', 0, 0);
    if (present.contains(locale)) chosen << locale;
    else
      for (const QString& l : present)
        if (l.section(u'-', 0, 0) == language) {
          chosen << l;
          break;
        }
  }
  if (!alive_) return {};
  if (!chosen.isEmpty()) profile_->setSpellCheckLanguages(chosen);
  profile_->setSpellCheckEnabled(!chosen.isEmpty());
  return chosen;
}

QByteArray MailWebProfile::processFlags(const QByteArray& given) {
  QByteArray flags = given.trimmed();
  const auto add = [&flags](const QByteArray& name, const QByteArray& flag) {
    for (const QByteArray& word : flags.split(' '))
      if (word == name || word.startsWith(name + '=')) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  };
  add("--process-per-site", "--process-per-site");
  // Tiles as wide as the page (up to kTileWidth) and 512 px high, in place of 256-px squares: the
  // engine's software raster rounds a page's width up to whole tiles, so an 800-px message held
  // 1,024 px of tiles (in shared memory, which the renderer and our process both hold); now 832.
  add("--default-tile-width", "--default-tile-width=" + QByteArray::number(kTileWidth));
  return flags;
}

bool MailWebProfile::processPrepared() { return prepared; }

const char* MailWebProfile::userAgent() { return "Mozilla/5.0"; }

QWebEngineProfile* MailWebProfile::profile() const { return alive_ ? profile_ : nullptr; }

MessageSchemeHandler* MailWebProfile::schemeHandler() const { return alive_ ? handler_ : nullptr; }

EditorSchemeHandler* MailWebProfile::editorSchemeHandler() const { return alive_ ? editorHandler_ : nullptr; }

std::shared_ptr<MailWebProfile> MailWebProfile::create() {
  std::shared_ptr<MailWebProfile> made(new MailWebProfile);
  auto* profile = new QWebEngineProfile(QCoreApplication::instance());  // no storage name: off the record
  made->profile_ = profile;
  made->alive_ = profile;
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest&) { return false; });
  profile->setHttpUserAgent(QString::fromLatin1(userAgent()));
  profile->setHttpAcceptLanguage(QStringLiteral("en"));
  // Off until the preference turns it on (setSpellChecking).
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
  auto* handler = new MessageSchemeHandler(profile);
  profile->installUrlSchemeHandler(kMessageScheme, handler);
  profile->installUrlSchemeHandler(kPartScheme, handler);
  made->handler_ = handler;
  auto* editorHandler = new EditorSchemeHandler(profile);
  profile->installUrlSchemeHandler(kEditScheme, editorHandler);
  made->editorHandler_ = editorHandler;
  return made;
}

}  // namespace skylark
