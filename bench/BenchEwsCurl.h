// The Exchange benchmarks' client side: alice's endpoint on the stand-in for the program's
// client, and the anchor client over libcurl (they link it).
#pragma once

#include "backends/exchange/ews/EwsTransport.h"

#include <QByteArray>
#include <QUrl>

#include <cstdio>

#include <curl/curl.h>

namespace skylark::bench {

// alice's endpoint at the stand-in's address, as the program's transport is given it.
inline ews::EwsEndpoint aliceEndpoint(const QUrl& url) {
  ews::EwsEndpoint endpoint;
  endpoint.url = url;
  endpoint.user = QStringLiteral("CORP\\alice");
  endpoint.password = QStringLiteral("alice-secret");
  endpoint.mail = QStringLiteral("alice@corp.example");
  endpoint.timeoutSeconds = 60;
  return endpoint;
}

// The anchors' client: one libcurl easy handle signed in as alice once (NTLM), then kept, so its
// requests go as the program's do, on a kept connection. Benchmarks that include it link libcurl.
struct EwsCurl {
  CURL* e = curl_easy_init();
  curl_slist* headers = nullptr;
  QByteArray answer;
  // `withoutExpect`: no "Expect: 100-continue" before a large body, as the program's engine sends none.
  explicit EwsCurl(const QUrl& url, bool withoutExpect = false) {
    headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    if (withoutExpect) headers = curl_slist_append(headers, "Expect:");
    const QByteArray u = url.toString().toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, u.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_NTLM));
    curl_easy_setopt(e, CURLOPT_USERPWD, "CORP\\alice:alice-secret");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  }
  ~EwsCurl() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(e);
  }
  EwsCurl(const EwsCurl&) = delete;
  EwsCurl& operator=(const EwsCurl&) = delete;
  // `fresh`: on a new connection, signed in again (as after a link that broke).
  bool post(const QByteArray& body, bool fresh = false) {
    answer.clear();
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    return perform();
  }
  bool postFile(std::FILE* file, qint64 length) {
    answer.clear();
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READDATA, file);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    return perform();
  }

 private:
  bool perform() {
    long status = 0;
    const bool ok = curl_easy_perform(e) == CURLE_OK;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return ok && status == 200;
  }
  static size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
  }
};

}  // namespace skylark::bench
