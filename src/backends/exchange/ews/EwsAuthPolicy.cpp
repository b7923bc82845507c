/*
 * Keeps what connections to one server learn about signing in: the method that worked, a hash of
 * the last refused user and password, and the time until which the server wants quiet. admit and
 * methodsFor read this state for a request, while accepted, refused and backOff record outcomes.
 * One mutex guards it all.
 */
#include "backends/exchange/ews/EwsAuthPolicy.h"

#include "backends/exchange/ews/EwsReader.h"

#include <QCryptographicHash>

namespace skylark::ews {

using namespace skylark::http;

// "CORP\ann" splits into "CORP" and "ann". A name with no backslash, with two of them or with
// nothing before it stays whole.
EwsUserName splitUserName(const QString& name) {
  const QStringList parts = name.split(QLatin1Char('\\'));
  if (parts.size() == 2 && !parts[0].isEmpty()) return {parts[0], parts[1]};
  return {{}, name};
}

Error passwordRefusedError() {
  return ewsError(QStringLiteral("The server refused the password"), {{QStringLiteral("PasswordRefused"), true}});
}

// Until a method is learned, plain HTTP gets NTLM alone, because Basic would send the password
// readable.
unsigned EwsAuthPolicy::methodsFor(bool https) const {
  std::lock_guard lock(mutex_);
  const unsigned methods = learned_ != kAuthNone ? learned_ : https ? (kAuthNtlm | kAuthBasic) : kAuthNtlm;
  // Over TLS our own NTLM, bound to the channel, so servers requiring Extended Protection accept it.
  return https && (methods & kAuthNtlm) ? methods | kAuthNtlmBound : methods;
}

// The refusal is tested first, so a known bad password is reported as such even during a back-off.
// Twelve seconds into a 30 second back-off, BackOffMs is 18000.
Error EwsAuthPolicy::admit(const QString& user, const QString& password, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!refusedFingerprint_.isEmpty() && refusedFingerprint_ == fingerprint(user, password)) return passwordRefusedError();
  if (now < backOffUntil_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(backOffUntil_ - now);
    return ewsError(QStringLiteral("The server is busy; try again later"),
                    {{QStringLiteral("ResponseCode"), QStringLiteral("ErrorServerBusy")},
                     {QStringLiteral("BackOffMs"), qint64(left.count())}});
  }
  return Error::none();
}

// Sent NTLM and Basic, offered Basic: Basic is learned. With no method in common the earlier one
// stays, but the refusal is still cleared.
void EwsAuthPolicy::accepted(unsigned offered, unsigned methodsSent) {
  const unsigned both = offered & methodsSent;
  // libcurl picks NTLM over Basic when the server offers both; so does the record.
  const unsigned method = (both & kAuthNtlm) ? kAuthNtlm : (both & kAuthBasic) ? kAuthBasic : (both & kAuthDigest) ? kAuthDigest : kAuthNone;
  std::lock_guard lock(mutex_);
  if (method != kAuthNone) learned_ = method;
  refusedFingerprint_.clear();
}

void EwsAuthPolicy::refused(const QString& user, const QString& password) {
  std::lock_guard lock(mutex_);
  refusedFingerprint_ = fingerprint(user, password);
}

void EwsAuthPolicy::backOff(std::chrono::milliseconds delay, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A later, shorter delay never cuts a longer one: 60 seconds followed at once by 10 stays 60.
  backOffUntil_ = std::max(backOffUntil_, now + delay);
}

void EwsAuthPolicy::forgetRefusal() {
  std::lock_guard lock(mutex_);
  refusedFingerprint_.clear();
}

unsigned EwsAuthPolicy::learned() const {
  std::lock_guard lock(mutex_);
  return learned_;
}

QString EwsAuthPolicy::methodName(unsigned method) {
  if (method & kAuthNtlm) return QStringLiteral("NTLM");
  if (method & kAuthBasic) return QStringLiteral("Basic");
  if (method & kAuthDigest) return QStringLiteral("Digest");
  if (method & kAuthNegotiate) return QStringLiteral("Negotiate");
  return QStringLiteral("none");
}

// The zero byte keeps "ab" with "c" apart from "a" with "bc".
QByteArray EwsAuthPolicy::fingerprint(const QString& user, const QString& password) {
  // Only a hash stays in memory, never the refused password itself.
  return QCryptographicHash::hash(user.toUtf8() + '\0' + password.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace skylark::ews
