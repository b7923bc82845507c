// The web profile every page that shows mail uses: off the record, no cache, no cookies, a
// fixed user agent, no downloads, our schemes served, and safe settings as its defaults (scripts
// off, no plug-ins, no local-file or remote access, no prefetch). The composition root makes the
// program's one and hands it down to the views that make pages. Main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QWebEngineProfile;

namespace skylark {

class EditorSchemeHandler;
class MessageSchemeHandler;

class MailWebProfile {
 public:
  // Before the application object: our schemes registered and the engine's process flags set
  // (one renderer per message site, the account's host naming it; raster tiles as wide as the
  // page). Flags already given in QTWEBENGINE_CHROMIUM_FLAGS are kept.
  static void prepareProcess();
  // The engine's flags: those given, and ours where the given ones do not name them.
  static QByteArray processFlags(const QByteArray& given);
  static constexpr int kTileWidth = 4096;
  static bool processPrepared();

  // Where the engine finds its spelling dictionaries: QTWEBENGINE_DICTIONARIES_PATH as given,
  // else the installed folder beside the program (share/skylark/qtwebengine_dictionaries), else
  // the build's. Set by prepareProcess.
  static QString dictionariesPath();
  // The dictionaries there, by language ("en-US").
  static QStringList dictionaryLanguages();
  static const char* userAgent();

  // A profile with its scheme handlers, after the application object and once its process is
  // prepared. The engine wants the profile gone before the application object, so the
  // application owns it (and the handlers with it) and deletes it with itself; this object only
  // names them, and answers null for them after that.
  static std::shared_ptr<MailWebProfile> create();
  MailWebProfile(const MailWebProfile&) = delete;
  MailWebProfile& operator=(const MailWebProfile&) = delete;

  QWebEngineProfile* profile() const;
  MessageSchemeHandler* schemeHandler() const;
  EditorSchemeHandler* editorSchemeHandler() const;

  // Spelling as the user types, in `languages` of those there (none given: the system locale's
  // language, when its dictionary is there). Off, or with no dictionary, nothing is checked.
  // Answers the languages checked.
  QStringList setSpellChecking(bool on, const QStringList& languages = {}) const;

 private:
  MailWebProfile() = default;
  // The handlers are the profile's children: they go with it.
  QWebEngineProfile* profile_ = nullptr;
  MessageSchemeHandler* handler_ = nullptr;
  EditorSchemeHandler* editorHandler_ = nullptr;
  QPointer<QObject> alive_;  // the profile, null once it is gone
};

}  // namespace skylark
