// An NTLMv2 client written from MS-NLMP: the NEGOTIATE and AUTHENTICATE messages, the answer over
// the server's target information, and the TLS channel binding (tls-server-end-point, RFC 5929)
// that servers requiring Extended Protection insist on. libcurl's NTLM sends no binding, so those
// servers refuse it whatever the password.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace skylark::http {

// One AV pair of a target-information block, kept as the server sent it.
struct NtlmAvPair {
  quint16 id = 0;
  QByteArray value;
};

enum NtlmAvId : quint16 {
  kAvEol = 0,
  kAvNbComputerName = 1,
  kAvNbDomainName = 2,
  kAvDnsComputerName = 3,
  kAvDnsDomainName = 4,
  kAvFlags = 6,
  kAvTimestamp = 7,
  kAvTargetName = 9,
  kAvChannelBindings = 10,
};

// The parts of a CHALLENGE message the answer is built from.
struct NtlmChallenge {
  quint32 flags = 0;
  QByteArray serverChallenge;  // 8 bytes
  QByteArray targetInfo;       // as sent
  QList<NtlmAvPair> pairs;     // without the closing MsvAvEOL
  std::optional<QByteArray> timestamp;
};

struct NtlmCredentials {
  QString user;
  QString domain;
  QString password;
  QString workstation;
};

// The largest CHALLENGE accepted: a server's is a few hundred bytes.
inline constexpr qsizetype kMaxNtlmChallenge = 4096;

// The AV pairs of a target-information block; a block that runs past its end, or has no MsvAvEOL,
// is refused.
Error parseTargetInfo(const QByteArray& block, QList<NtlmAvPair>* pairs);
Error parseChallenge(const QByteArray& message, NtlmChallenge* out);

// The hash tls-server-end-point takes of a certificate: the one its signature was made with,
// SHA-256 in place of MD5 and SHA-1 (and of a signature without a hash of its own, or of bytes
// that are no certificate).
enum class NtlmEndPointHash { sha256, sha384, sha512 };
NtlmEndPointHash tlsServerEndPointHash(const QByteArray& certificateDer);

// MD5 of the channel-bindings structure whose application data is "tls-server-end-point:" and
// that hash of the server's DER certificate.
QByteArray tlsServerEndPointBinding(const QByteArray& certificateDer);

// The pieces of MS-NLMP's NTLMv2 computation, exposed so they can be checked against its examples.
QByteArray ntowfV2(const QString& password, const QString& user, const QString& domain);
QByteArray hmacMd5(const QByteArray& key, const QByteArray& data);
struct NtlmV2Answer {
  QByteArray ntProofStr, ntResponse, lmResponse, sessionBaseKey;
};
NtlmV2Answer ntlmV2Answer(const QByteArray& ntowf, const QByteArray& serverChallenge, const QByteArray& clientChallenge,
                          const QByteArray& time, const QByteArray& targetInfo);

class NtlmClient {
 public:
  // binding: tlsServerEndPointBinding of the connection's certificate (empty over plain http);
  // targetName: the service principal, e.g. "HTTP/mail.corp.test".
  NtlmClient(NtlmCredentials credentials, QByteArray binding, QString targetName);

  QByteArray negotiate();  // the NEGOTIATE message (type 1)
  // The binding, once the connection's certificate is known (it is by the challenge).
  void setBinding(QByteArray binding) { binding_ = std::move(binding); }
  // The AUTHENTICATE message (type 3) answering the server's CHALLENGE.
  Error authenticate(const QByteArray& challenge, QByteArray* message);

  // Fixed inputs, for checking against worked examples; by default random and the clock.
  void setClientChallenge(QByteArray challenge) { clientChallenge_ = std::move(challenge); }
  void setTime(QByteArray fileTime) { time_ = std::move(fileTime); }

  QByteArray sessionBaseKey() const { return sessionBaseKey_; }

 private:
  QByteArray targetInfoForAnswer(const NtlmChallenge& challenge, bool mic) const;

  NtlmCredentials credentials_;
  QByteArray binding_;
  QString targetName_;
  QByteArray negotiate_;
  QByteArray clientChallenge_;
  QByteArray time_;
  QByteArray sessionBaseKey_;
};

}  // namespace skylark::http
