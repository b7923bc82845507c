/*
 * Sends EWS envelopes over the HTTP engine and turns each result into an EwsOutcome. The post
 * methods differ only in how they fill the request; all end in send(), which asks the policy for
 * admission, completes the request, runs it and passes the result to map(). map() also reports
 * back to the policy: refused or accepted credentials and the time to back off, which later
 * admissions can draw on. The calls in flight are shared with cancel() under mutex_, and a
 * streamed answer is shared with the network thread under its own mutex.
 */
#include "backends/exchange/ews/EwsTransport.h"

#include "backends/exchange/ews/EwsLog.h"
#include "backends/exchange/ews/EwsNames.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/net/HttpErrors.h"

#include <QDebug>
#include <QFile>

#include <atomic>

namespace skylark::ews {

// The default level is warning, so the info line written for each call appears only when this
// category is turned up.
Q_LOGGING_CATEGORY(lcEws, "skylark.ews", QtWarningMsg)

using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

constexpr auto kDefaultBackOff = 30s;
constexpr auto kMaxBackOff = 300s;

// A missing value gives 30000 ms, a negative one 0, and 600000 is cut to 300000, so a server's
// answer can't hold the account back for longer than five minutes.
std::chrono::milliseconds boundedBackOff(const QVariant& ms) {
  const qint64 value = ms.isValid() ? ms.toLongLong() : qint64(kDefaultBackOff.count() * 1000);
  return std::min(std::chrono::milliseconds(std::max<qint64>(value, 0)), std::chrono::milliseconds(kMaxBackOff));
}

}  // namespace

EwsTransport::EwsTransport(std::shared_ptr<HttpEngine> engine, std::shared_ptr<EwsAuthPolicy> policy, EwsEndpoint endpoint)
    : engine_(std::move(engine)), policy_(std::move(policy)), endpoint_(std::move(endpoint)) {}

EwsOutcome EwsTransport::post(const EXEnvelope& envelope, bool changesServer, EwsReader::Limits limits, EwsXmlHandler* also) {
  HttpRequestSpec spec;
  spec.body = envelope.xmlData();
  return send(std::move(spec), envelope.operationName(), changesServer, limits, nullptr, also);
}

// Passes false for changesServer: a streamed request is treated as a read, with no limit on
// reusing idle connections and no doubt about its outcome.
EwsOutcome EwsTransport::postStreamed(const EXEnvelope& envelope, EwsXmlHandler& reader, EwsReader::Limits limits) {
  HttpRequestSpec spec;
  spec.body = envelope.xmlData();
  return send(std::move(spec), envelope.operationName(), false, limits, &reader);
}

// The reading of a streamed answer, fed on the network thread; closed once the call is over, so a
// transfer outliving the wait never reaches the caller's reader.
struct EwsTransport::Streamed {
  Streamed(EwsXmlHandler* reader, EwsReader::Limits limits) : stream(reader, limits) {}
  std::mutex mutex;
  bool closed = false;
  EwsAnswerStream stream;
  Error error;
  qint64 bytes = 0;
};

EwsOutcome EwsTransport::postFile(const FileBody& body) {
  HttpRequestSpec spec;
  spec.bodyFile = body.path;
  spec.removeBodyFile = body.remove;
  return postChange(std::move(spec), body);
}

EwsOutcome EwsTransport::postData(const QByteArray& data, const FileBody& body) {
  HttpRequestSpec spec;
  spec.body = data;
  return postChange(std::move(spec), body);
}

// The body counts as a change of the server whatever the operation, so the idle limit, the ban on
// resending and the check for an unknown outcome apply to file and memory bodies alike.
EwsOutcome EwsTransport::postChange(HttpRequestSpec spec, const FileBody& body) {
  spec.commitGate = body.gate;
  if (body.progress) spec.onProgress = [report = body.progress](const HttpProgress& p) { report(p.sent, p.sendTotal); };
  return send(std::move(spec), body.operation, true);
}

EwsOutcome EwsTransport::send(HttpRequestSpec spec, const QString& operation, bool changesServer, EwsReader::Limits limits,
                               EwsXmlHandler* reader, EwsXmlHandler* also) {
  EwsOutcome out;
  std::shared_ptr<Streamed> streamed;
  if (reader) {
    streamed = std::make_shared<Streamed>(reader, limits);
    spec.onAnswerBytes = [streamed](const char* data, qsizetype size) {
      // The lock is held while the reader is fed, so send() can't close the stream in the middle
      // of a chunk. Returning false stops the transfer after a reading error or once the call is
      // over.
      std::lock_guard lock(streamed->mutex);
      if (streamed->closed || streamed->error) return false;
      streamed->bytes += size;
      streamed->error = streamed->stream.feed(data, size);
      return !streamed->error;
    };
  }
  if (Error refused = policy_->admit(endpoint_.user, endpoint_.password, EwsAuthPolicy::Clock::now())) {
    // The engine never sees a request refused here, so its body file has to be removed on this
    // path.
    if (spec.removeBodyFile && !spec.bodyFile.isEmpty()) QFile::remove(spec.bodyFile);
    out.error = refused;
    return out;
  }
  spec.url = endpoint_.url;
  spec.method = "POST";
  spec.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
  spec.user = endpoint_.user;
  spec.password = endpoint_.password;
  spec.authMethods = policy_->methodsFor(endpoint_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
  // At least one second, even when the endpoint's timeout is zero or negative.
  spec.stallLimit = std::chrono::seconds(std::max(endpoint_.timeoutSeconds, 1));
  spec.keepAlive = true;
  spec.caFile = endpoint_.caFile;
  if (changesServer) {
    spec.maxIdleReuse = freshAfterIdle_;
    spec.neverResend = true;
  }
  // The gate's answer, read after the call: a refused gate means the server never had the whole body.
  auto refusedByGate = std::make_shared<std::atomic<bool>>(false);
  if (spec.commitGate) {
    // The caller's gate is wrapped to remember a refusal. The flag is shared and atomic since the
    // gate may run on another thread than the one that reads it after the call.
    spec.commitGate = [gate = std::move(spec.commitGate), refusedByGate] {
      const bool go = gate();
      if (!go) refusedByGate->store(true);
      return go;
    };
  }
  // These values are taken before the request is moved into run(). The wait is ten seconds longer
  // than the request's own deadline, so the engine normally ends the call first, with its own
  // error.
  const qint64 bodyLength = spec.bodyLength();
  const auto bound = spec.effectiveDeadline() + 10s;
  const unsigned methods = spec.authMethods;
  std::shared_ptr<HttpCall> call;
  // Registers the call as soon as it is started, so that cancel() can reach it while run() is
  // still waiting.
  const HttpResult result = engine_->run(std::move(spec), bound, [this, &call](const std::shared_ptr<HttpCall>& started) {
    call = started;
    std::lock_guard lock(mutex_);
    calls_.push_back(started);
  });
  {
    std::lock_guard lock(mutex_);
    std::erase(calls_, call);
  }
  if (streamed) {
    std::lock_guard lock(streamed->mutex);
    // Waits for a chunk being read, then shuts out later ones; from here on the stream belongs to
    // this thread alone and map() may use it without the lock.
    streamed->closed = true;
  }
  // A body cut short by the gate or by a cancel never reached the server whole: nothing to doubt.
  const bool cutShort = result.error && result.error.code == kCancelled && (refusedByGate->load() || result.bytesSent < bodyLength);
  out = map(result, methods, changesServer && !cutShort, limits, streamed.get(), also);
  // Called without mutex_ held, so the hook may itself call cancel().
  if (out.error.userInfo.value(QStringLiteral("OutcomeUnknown")).toBool() && onOutcomeUnknown_) onOutcomeUnknown_();
  // Decision 24: the operation, sizes, status and code only; never the envelope or the answer.
  qCInfo(lcEws).noquote() << QStringLiteral("EWS %1 status %2 answer %3 bytes%4")
                           .arg(operation)
                           .arg(result.status)
                           .arg(streamed && result.status == 200 ? streamed->bytes : qint64(result.body.size()))
                           .arg(out.error ? QStringLiteral(" error: ") + out.error.description : QString());
  return out;
}

EwsOutcome EwsTransport::map(const HttpResult& result, unsigned methodsSent, bool changesServer, EwsReader::Limits limits,
                             Streamed* streamed, EwsXmlHandler* also) {
  EwsOutcome out;
  out.status = result.status;
  out.newConnections = result.newConnections;
  // Only a 200 answer is read from the stream; a 500 answer is parsed from result.body.
  const bool wasStreamed = streamed && result.status == 200;
  if (result.error) {
    // The reader's own refusal says more than the write error it made of it.
    out.error = wasStreamed && streamed->error ? streamed->error : result.error;
    if (changesServer && result.bodyMayHaveReachedServer) out.error.userInfo.insert(QStringLiteral("OutcomeUnknown"), true);
    return out;
  }
  // The methods the server offered and this request also sent. Without https, Basic is masked out,
  // so a 401 offering Basic alone isn't taken as a refusal of the password.
  const unsigned answered = result.authOffered & methodsSent & ~unsigned(kAuthBasic * !endpoint_.url.scheme().startsWith(QLatin1String("https")));
  if (result.status == 401) {
    if (answered != kAuthNone) {
      // Our credentials went out and came back refused: never again with this password.
      policy_->refused(endpoint_.user, endpoint_.password);
      out.error = passwordRefusedError();
    } else {
      out.error = makeError(kAuthentication);
      out.error.userInfo.insert(QStringLiteral("HttpStatus"), 401);
    }
    return out;
  }
  if (result.status >= 300 && result.status < 400) {
    const QString location = QString::fromUtf8(result.header("Location"));
    out.error = ewsError(QStringLiteral("The server moved the Exchange address to %1").arg(location),
                         {{QStringLiteral("Location"), location}, {QStringLiteral("HttpStatus"), result.status}});
    return out;
  }
  if (result.status == 200 || result.status == 500) {
    out.answer = wasStreamed ? streamed->stream.finish() : readAnswer(result.body, also, limits);
    // A 500 counts as an EWS answer only when it holds a fault; otherwise it falls through to the
    // generic status error at the end.
    if (result.status == 200 || out.answer.fault) {
      out.error = out.answer.error;
      if (out.error.userInfo.value(QStringLiteral("ResponseCode")) == QLatin1String("ErrorServerBusy")) {
        const auto delay = boundedBackOff(out.error.userInfo.value(QStringLiteral("BackOffMs")));
        // The bounded delay replaces the server's own figure, so the error and the policy name the
        // same wait.
        out.error.userInfo.insert(QStringLiteral("BackOffMs"), qint64(delay.count()));
        policy_->backOff(delay, EwsAuthPolicy::Clock::now());
      }
      if (result.status == 200 && !out.answer.error) {
        // On a connection these credentials signed in before, no challenge came: the sign-in's method counts.
        policy_->accepted(result.authOffered | result.authKept, methodsSent);
        out.body = result.body;
      }
      return out;
    }
  }
  if (result.status == 503) {
    // Unavailable: the same "not before" as ErrorServerBusy, from Retry-After (seconds) when given.
    bool given = false;
    // Only a whole number of seconds is understood: "120" gives 120000 ms, "900" is cut to 300000,
    // and the date form fails to parse and gives the default 30 s.
    const qint64 seconds = QString::fromLatin1(result.header("Retry-After")).trimmed().toLongLong(&given);
    const auto delay = boundedBackOff(given ? QVariant(seconds * 1000) : QVariant());
    policy_->backOff(delay, EwsAuthPolicy::Clock::now());
    // Shaped like the ErrorServerBusy answer above, so one check of ResponseCode covers both.
    out.error = ewsError(QStringLiteral("The server is busy; try again later"),
                         {{QStringLiteral("ResponseCode"), QStringLiteral("ErrorServerBusy")},
                          {QStringLiteral("BackOffMs"), qint64(delay.count())},
                          {QStringLiteral("HttpStatus"), 503}});
    return out;
  }
  out.error = ewsError(QStringLiteral("%1 Generic Error response code %2").arg(endpoint_.mail).arg(result.status),
                       {{QStringLiteral("HttpStatus"), result.status}});
  return out;
}

// The list is copied so that no call is cancelled under mutex_, which send() needs to add and drop
// its calls. The copied pointers keep each call alive even if send() drops it meanwhile. Calls
// started after the copy aren't affected.
void EwsTransport::cancel() {
  std::vector<std::shared_ptr<HttpCall>> calls;
  {
    std::lock_guard lock(mutex_);
    calls = calls_;
  }
  for (const auto& call : calls) call->clearDelegatesAndCancel();
}

}  // namespace skylark::ews
