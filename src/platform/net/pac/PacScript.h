// One proxy auto-configuration script, run in a JavaScript engine of its own that can reach
// neither the network nor the disk: only the standard PAC helper functions (written here) are
// added to the language, and names are resolved through a bounded look-up. Every run (the
// script's load and each FindProxyForURL) is stopped after a time limit or when the process
// grows by more than a memory limit while it runs. An object lives on one thread: the one that
// made it.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/ProxyResolver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QJSEngine;

namespace skylark::http {

class PacNative;

class PacScript {
 public:
  struct Limits {
    qsizetype maxBytes = 1024 * 1024;  // a longer script is refused
    std::chrono::milliseconds runLimit{1000};
    qint64 memoryGrowth = 256LL * 1024 * 1024;  // bytes the process may grow by during a run
    std::chrono::milliseconds lookupLimit{1000};  // one name look-up of dnsResolve and its kin
  };
  PacScript();
  explicit PacScript(Limits limits);
  ~PacScript();
  PacScript(const PacScript&) = delete;
  PacScript& operator=(const PacScript&) = delete;

  // Decodes (UTF-8, else ISO 8859-1) and runs the script's top level.
  Error load(const QByteArray& bytes);
  // FindProxyForURL's answer text for the URL; an error when it fails, is stopped or is no text.
  // An https URL is given to the script as its scheme and host only: the path may hold secrets.
  Error find(const QUrl& url, QString* answer);

  // "PROXY a:1; SOCKS b:2; DIRECT" as the choices in their order; entries not understood are
  // left out (HTTPS proxies and SOCKS4 alone are not used).
  static QList<ProxyChoice> parseAnswer(const QString& answer, const QString& source);

 private:
  Error run(const std::function<Error()>& body);
  Limits limits_;
  std::unique_ptr<QJSEngine> engine_;
  std::unique_ptr<PacNative> native_;
  QString script_;
  bool loaded_ = false;
};

}  // namespace skylark::http
