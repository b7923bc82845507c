// The one web profile every page that shows mail uses: off the record, no cache, no cookies, a
// fixed user agent, no downloads, our schemes served, and safe settings as its defaults (scripts
// off, no plug-ins, no local-file or remote access, no prefetch). Main thread.
#pragma once

class QWebEngineProfile;

namespace skylark {

class MessageSchemeHandler;

class MailWebProfile {
 public:
  // Before the application object: our schemes registered and the engine's process flags set
  // (one renderer per message site, the account's host naming it).
  static void prepareProcess();
  static bool processPrepared();

  static QWebEngineProfile* shared();
  static MessageSchemeHandler* schemeHandler();

  static const char* userAgent();
};

}  // namespace skylark
