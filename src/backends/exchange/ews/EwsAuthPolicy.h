// How one Exchange account signs in, shared by its connections: the method the server accepted
// this run, the refused password (kept as a fingerprint) that no later call sends again, and
// the server's back-off. There is no fallback to another method or another user name.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HttpRequest.h"

#include <QString>

#include <chrono>
#include <mutex>

namespace skylark::ews {

struct EwsUserName {
  QString domain;  // empty unless the name is DOMAIN\user with exactly one backslash
  QString user;
};
EwsUserName splitUserName(const QString& name);

class EwsAuthPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // What a request to this endpoint may answer a challenge with: the learned method alone, else
  // NTLM and Basic over https and NTLM alone over http; NTLM over https is our own client's,
  // bound to the TLS channel.
  unsigned methodsFor(bool https) const;
  // Why a call must not be sent now (a refused password unchanged, a back-off running), or none.
  Error admit(const QString& user, const QString& password, Clock::time_point now) const;

  // After an answer: the method the server accepted, or the refusal of this password.
  void accepted(unsigned offered, unsigned methodsSent);
  void refused(const QString& user, const QString& password);
  void backOff(std::chrono::milliseconds delay, Clock::time_point now);
  // The user asked to try again.
  void forgetRefusal();

  unsigned learned() const;
  static QString methodName(unsigned method);

 private:
  static QByteArray fingerprint(const QString& user, const QString& password);
  mutable std::mutex mutex_;
  unsigned learned_ = http::kAuthNone;
  QByteArray refusedFingerprint_;
  Clock::time_point backOffUntil_{};
};

Error passwordRefusedError();

}  // namespace skylark::ews
