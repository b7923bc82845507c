// The one web profile every page that shows mail uses: off the record, no cache, no cookies, a
// fixed user agent, no downloads, our schemes served, and safe settings as its defaults (scripts
// off, no plug-ins, no local-file or remote access, no prefetch). Main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
  // Spelling as the user types, in `languages` of those there (none given: the system locale's
  // language, when its dictionary is there). Off, or with no dictionary, nothing is checked.
  // Answers the languages checked.
  static QStringList setSpellChecking(bool on, const QStringList& languages = {});

  static QWebEngineProfile* shared();
  static MessageSchemeHandler* schemeHandler();
  static EditorSchemeHandler* editorSchemeHandler();

  static const char* userAgent();
};

}  // namespace skylark
