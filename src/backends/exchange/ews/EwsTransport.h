// The one way an EWS request goes out: a POST of the envelope to the account's endpoint over the
// shared HTTP engine, kept alive, HTTP/1.1, no redirect followed, signed in as the account's
// policy allows, waited for with a deadline, and its outcome mapped to an answer or an error.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsAuthPolicy.h"
#include "platform/net/HttpEngine.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace skylark::ews {

struct EwsEndpoint {
  QUrl url;
  QString user;
  QString password;
  QString mail;     // named in the generic status error
  QString caFile;   // the combined trust; empty: the system's bundle
  int timeoutSeconds = 30;
};

struct EwsOutcome {
  Error error;
  EwsAnswer answer;
  QByteArray body;  // the answer, kept when it passed the check, for the request's own reader
  int status = 0;
  long newConnections = 0;
};

class EwsTransport {
 public:
  EwsTransport(std::shared_ptr<http::HttpEngine> engine, std::shared_ptr<EwsAuthPolicy> policy, EwsEndpoint endpoint);

  // Sends the envelope once. A call that changes the server is never sent again by the client;
  // when its body may have reached the server without an answer, the error says "OutcomeUnknown".
  // `also`, when given, hears the reading of a 200 or 500 answer's body as the check reads it, so the
  // request's own reader needs no second pass (the outcome's error still says whether to use it).
  EwsOutcome post(const EXEnvelope& envelope, bool changesServer, EwsReader::Limits limits = {}, EwsXmlHandler* also = nullptr);

  // Sends a read whose answer may be large: a 200 answer goes to `reader` (and the answer's own
  // check) as it arrives, never held whole; `body` of the outcome stays empty.
  EwsOutcome postStreamed(const EXEnvelope& envelope, EwsXmlHandler& reader, EwsReader::Limits limits = {});

  // An envelope already written to a file (a large one), sent once as a change of the server.
  struct FileBody {
    QString operation;  // for the log line
    QString path;
    bool remove = true;  // the file is the request's own
    // Asked just before the last byte: false sends nothing more and the call ends cancelled.
    std::function<bool()> gate;
    // Bytes of the body sent so far and the body's length, on a queue of the request's own.
    std::function<void(qint64 sent, qint64 total)> progress;
  };
  EwsOutcome postFile(const FileBody& body);
  // The same with the body from memory (the body's path is not used).
  EwsOutcome postData(const QByteArray& data, const FileBody& body);

  // Runs when a change's body may have reached the server without an answer (any thread).
  void setOnOutcomeUnknown(std::function<void()> hook) { onOutcomeUnknown_ = std::move(hook); }
  // A change never goes on a kept connection idle for longer than this, but on a new one:
  // libcurl may silently send a request again on a kept connection that died while idle, and a
  // change must never go twice. Reads may reuse any kept connection.
  static constexpr std::chrono::seconds kFreshAfterIdle{15};
  void setFreshAfterIdle(std::chrono::seconds idle) { freshAfterIdle_ = idle; }
  // Ends the calls in flight with the cancellation error (any thread). Reads may go from several
  // threads at once.
  void cancel();

  const EwsEndpoint& endpoint() const { return endpoint_; }
  EwsAuthPolicy& policy() { return *policy_; }

 private:
  struct Streamed;
  EwsOutcome map(const http::HttpResult& result, unsigned methodsSent, bool changesServer, EwsReader::Limits limits,
                 Streamed* streamed, EwsXmlHandler* also);
  EwsOutcome send(http::HttpRequestSpec spec, const QString& operation, bool changesServer, EwsReader::Limits limits = {},
                  EwsXmlHandler* reader = nullptr, EwsXmlHandler* also = nullptr);
  EwsOutcome postChange(http::HttpRequestSpec spec, const FileBody& body);  // a body that changes the server, with its gate

  std::shared_ptr<http::HttpEngine> engine_;
  std::shared_ptr<EwsAuthPolicy> policy_;
  EwsEndpoint endpoint_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<http::HttpCall>> calls_;  // the reads in flight (a download keeps a few)
  std::function<void()> onOutcomeUnknown_;
  std::chrono::seconds freshAfterIdle_ = kFreshAfterIdle;
};

}  // namespace skylark::ews
