/*
 * Signs in with NTLMv2 through three messages: negotiate() builds the first, the server answers
 * with a challenge, and authenticate() parses that and builds the last. The password keys a hash
 * over both sides' challenges, the time and the target information, where the TLS channel and the
 * service name are tied in. When the server sends a time stamp, a code (MIC) over all three
 * messages is added, so negotiate_ has to hold the very bytes that were sent.
 */
#include "platform/net/NtlmClient.h"

#include "platform/net/HttpErrors.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtEndian>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <nettle/hmac.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace skylark::http {

namespace {

constexpr quint32 kUnicode = 0x00000001;
constexpr quint32 kRequestTarget = 0x00000004;
constexpr quint32 kNtlm = 0x00000200;
constexpr quint32 kAlwaysSign = 0x00008000;
constexpr quint32 kExtendedSecurity = 0x00080000;
constexpr quint32 k128 = 0x20000000;
constexpr quint32 k56 = 0x80000000;
constexpr quint32 kOurFlags = kUnicode | kRequestTarget | kNtlm | kAlwaysSign | kExtendedSecurity | k128 | k56;
constexpr quint32 kAvFlagMic = 0x00000002;
// The size is given because the text holds a zero byte, at which the one-argument constructor
// would stop.
const QByteArray kSignature("NTLMSSP\0", 8);

void put16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}
// No bounds check here or in get32(): the caller makes sure that the 2 or 4 bytes lie inside the
// array.
quint16 get16(const QByteArray& in, qsizetype at) { return qFromLittleEndian<quint16>(in.constData() + at); }
quint32 get32(const QByteArray& in, qsizetype at) { return qFromLittleEndian<quint32>(in.constData() + at); }

QByteArray utf16(const QString& text) {
  QByteArray out;
  for (const QChar c : text) put16(out, c.unicode());
  return out;
}

QByteArray md5(const QByteArray& data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
  QByteArray out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

QByteArray random(int bytes) {
  QByteArray out(bytes, '\0');
  for (int i = 0; i < bytes; ++i) out[i] = char(QRandomGenerator::system()->bounded(256));
  return out;
}

// Windows FILETIME: tenths of microseconds since 1601.
QByteArray fileTimeNow() {
  // A millisecond is 10000 ticks; the constant added moves the start from 1970 to 1601.
  const quint64 ticks = quint64(QDateTime::currentMSecsSinceEpoch()) * 10000ull + 116444736000000000ull;
  char b[8];
  qToLittleEndian(ticks, b);
  return QByteArray(b, 8);
}

void putPair(QByteArray& out, quint16 id, const QByteArray& value) {
  put16(out, id);
  put16(out, quint16(value.size()));
  out.append(value);
}

Error badChallenge(const QString& why) {
  return makeError(kAuthentication, QStringLiteral("The server's NTLM challenge is malformed (%1)").arg(why));
}

}  // namespace

QByteArray hmacMd5(const QByteArray& key, const QByteArray& data) {
  hmac_md5_ctx ctx;
  hmac_md5_set_key(&ctx, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
  hmac_md5_update(&ctx, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
  QByteArray out(MD5_DIGEST_SIZE, '\0');
  hmac_md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

QByteArray ntowfV2(const QString& password, const QString& user, const QString& domain) {
  const QByteArray secret = utf16(password);
  md4_ctx ctx;
  md4_init(&ctx);
  md4_update(&ctx, size_t(secret.size()), reinterpret_cast<const uint8_t*>(secret.constData()));
  QByteArray ntHash(MD4_DIGEST_SIZE, '\0');
  md4_digest(&ctx, MD4_DIGEST_SIZE, reinterpret_cast<uint8_t*>(ntHash.data()));
  // Only the user name is upper-cased: "User" and "Domain" give "USERDomain". The domain enters as
  // written, and authenticate() sends it in that same spelling so that the server can compute the
  // same key.
  return hmacMd5(ntHash, utf16(user.toUpper() + domain));
}

NtlmV2Answer ntlmV2Answer(const QByteArray& ntowf, const QByteArray& serverChallenge, const QByteArray& clientChallenge,
                          const QByteArray& time, const QByteArray& targetInfo) {
  // time and clientChallenge must be 8 bytes each, which puts the target information at byte 28
  // and makes the NT response 48 bytes longer than it: 100 bytes of target information give 148.
  QByteArray temp("\x01\x01", 2);
  temp.append(6, '\0');
  temp.append(time);
  temp.append(clientChallenge);
  temp.append(4, '\0');
  temp.append(targetInfo);
  temp.append(4, '\0');
  NtlmV2Answer a;
  // The server challenge is hashed in but not sent back, since the server knows it; the rest of
  // the input follows the proof so that the server can repeat the hash.
  a.ntProofStr = hmacMd5(ntowf, serverChallenge + temp);
  a.ntResponse = a.ntProofStr + temp;
  a.lmResponse = hmacMd5(ntowf, serverChallenge + clientChallenge) + clientChallenge;
  a.sessionBaseKey = hmacMd5(ntowf, a.ntProofStr);
  return a;
}

Error parseTargetInfo(const QByteArray& block, QList<NtlmAvPair>* pairs) {
  pairs->clear();
  qsizetype at = 0;
  // Each round moves past a 4-byte head and its value, so an 8-byte value takes the position from
  // 0 to 12. The end pair is required: a block that just stops is an error, and pairs then holds
  // what was read before it.
  while (at + 4 <= block.size()) {
    const quint16 id = get16(block, at);
    const quint16 length = get16(block, at + 2);
    at += 4;
    if (id == kAvEol) return Error::none();
    if (at + length > block.size()) return badChallenge(QStringLiteral("an AV pair runs past the block"));
    pairs->append({id, block.mid(at, length)});
    at += length;
  }
  return badChallenge(QStringLiteral("the target information has no end"));
}

Error parseChallenge(const QByteArray& message, NtlmChallenge* out) {
  if (message.size() > kMaxNtlmChallenge) return badChallenge(QStringLiteral("too large"));
  // The 48 bytes cover the fixed reads below, the last of which takes bytes 44 to 47.
  if (message.size() < 48 || !message.startsWith(kSignature) || get32(message, 8) != 2)
    return badChallenge(QStringLiteral("not a challenge"));
  out->flags = get32(message, 20);
  out->serverChallenge = message.mid(24, 8);
  const quint16 length = get16(message, 40);
  const quint32 offset = get32(message, 44);
  // Summed in 64 bits: in 32 bits an offset of 4294967295 plus a length of 16 would wrap to 15 and
  // pass.
  if (qint64(offset) + length > message.size()) return badChallenge(QStringLiteral("the target information runs past the message"));
  out->targetInfo = message.mid(offset, length);
  if (out->targetInfo.isEmpty()) return badChallenge(QStringLiteral("no target information"));
  if (Error bad = parseTargetInfo(out->targetInfo, &out->pairs)) return bad;
  // The caller's struct may hold an earlier stamp. A stamp that is not 8 bytes long counts as
  // absent, and authenticate() then sends no MIC.
  out->timestamp.reset();
  for (const NtlmAvPair& p : out->pairs)
    if (p.id == kAvTimestamp && p.value.size() == 8) out->timestamp = p.value;
  return Error::none();
}

// Takes the hash for the binding from the algorithm the certificate was signed with. SHA-256 is
// the answer whenever the certificate cannot be read or names no known algorithm.
NtlmEndPointHash tlsServerEndPointHash(const QByteArray& certificateDer) {
  gnutls_x509_crt_t crt = nullptr;
  if (gnutls_x509_crt_init(&crt) != GNUTLS_E_SUCCESS) return NtlmEndPointHash::sha256;
  const gnutls_datum_t der{reinterpret_cast<unsigned char*>(const_cast<char*>(certificateDer.constData())),
                           static_cast<unsigned int>(certificateDer.size())};
  NtlmEndPointHash hash = NtlmEndPointHash::sha256;
  if (gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
    const int sign = gnutls_x509_crt_get_signature_algorithm(crt);
    const gnutls_digest_algorithm_t digest = sign > 0 ? gnutls_sign_get_hash_algorithm(gnutls_sign_algorithm_t(sign)) : GNUTLS_DIG_UNKNOWN;
    // MD5 and SHA-1 are raised to SHA-256; a signature with no single hash of its own (Ed25519
    // and the like) gets SHA-256 too, as the servers that accept such certificates do.
    if (digest == GNUTLS_DIG_SHA384) hash = NtlmEndPointHash::sha384;
    else if (digest == GNUTLS_DIG_SHA512) hash = NtlmEndPointHash::sha512;
  }
  gnutls_x509_crt_deinit(crt);
  return hash;
}

// The hash covers the whole DER certificate, so a renewed certificate gives another binding even
// with the same key.
QByteArray tlsServerEndPointBinding(const QByteArray& certificateDer) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(certificateDer.constData());
  const auto length = size_t(certificateDer.size());
  QByteArray hash;
  switch (tlsServerEndPointHash(certificateDer)) {
    case NtlmEndPointHash::sha384: {
      sha384_ctx ctx;
      sha384_init(&ctx);
      sha384_update(&ctx, length, bytes);
      hash.resize(SHA384_DIGEST_SIZE);
      sha384_digest(&ctx, SHA384_DIGEST_SIZE, reinterpret_cast<uint8_t*>(hash.data()));
      break;
    }
    case NtlmEndPointHash::sha512: {
      sha512_ctx ctx;
      sha512_init(&ctx);
      sha512_update(&ctx, length, bytes);
      hash.resize(SHA512_DIGEST_SIZE);
      sha512_digest(&ctx, SHA512_DIGEST_SIZE, reinterpret_cast<uint8_t*>(hash.data()));
      break;
    }
    case NtlmEndPointHash::sha256: {
      sha256_ctx ctx;
      sha256_init(&ctx);
      sha256_update(&ctx, length, bytes);
      hash.resize(SHA256_DIGEST_SIZE);
      sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(hash.data()));
      break;
    }
  }
  const QByteArray application = QByteArrayLiteral("tls-server-end-point:") + hash;
  // gss_channel_bindings_struct: no initiator or acceptor address, then the application data.
  QByteArray bindings(16, '\0');
  put32(bindings, quint32(application.size()));
  bindings.append(application);
  // With SHA-256 the input is 16 + 4 + 21 + 32 = 73 bytes; the 16-byte result is the size
  // targetInfoForAnswer() accepts.
  return md5(bindings);
}

NtlmClient::NtlmClient(NtlmCredentials credentials, QByteArray binding, QString targetName)
    : credentials_(std::move(credentials)), binding_(std::move(binding)), targetName_(std::move(targetName)) {}

QByteArray NtlmClient::negotiate() {
  QByteArray m = kSignature;
  put32(m, 1);
  put32(m, kOurFlags);
  m.append(16, '\0');  // no domain or workstation named
  negotiate_ = m;
  return m;
}

// The server's pairs, then what binds the answer: the flags (a MIC follows), the channel binding
// (zeros over plain http, as the document asks) and the service's name.
QByteArray NtlmClient::targetInfoForAnswer(const NtlmChallenge& challenge, bool mic) const {
  QByteArray out;
  quint32 avFlags = mic ? kAvFlagMic : 0;
  // The server's own binding and service name are left out so that ours stand alone. Its flags are
  // merged instead: 1 from the server and 2 for the MIC go out as 3.
  for (const NtlmAvPair& p : challenge.pairs) {
    if (p.id == kAvFlags && p.value.size() == 4) {
      avFlags |= get32(p.value, 0);
      continue;
    }
    if (p.id == kAvChannelBindings || p.id == kAvTargetName) continue;
    putPair(out, p.id, p.value);
  }
  if (avFlags) {
    QByteArray v;
    put32(v, avFlags);
    putPair(out, kAvFlags, v);
  }
  putPair(out, kAvChannelBindings, binding_.size() == 16 ? binding_ : QByteArray(16, '\0'));
  if (!targetName_.isEmpty()) putPair(out, kAvTargetName, utf16(targetName_));
  // parseTargetInfo() does not keep the server's end pair, so the list is closed here, after our
  // own pairs.
  putPair(out, kAvEol, {});
  return out;
}

Error NtlmClient::authenticate(const QByteArray& challengeMessage, QByteArray* message) {
  NtlmChallenge c;
  if (Error bad = parseChallenge(challengeMessage, &c)) return bad;
  if (negotiate_.isEmpty()) negotiate();
  // A MIC needs the server's time stamp; without it the answer carries the client's own clock.
  const bool mic = c.timestamp.has_value();
  // A preset time_ wins, then the server's stamp, then the local clock.
  const QByteArray time = !time_.isEmpty() ? time_ : mic ? *c.timestamp : fileTimeNow();
  const QByteArray clientChallenge = clientChallenge_.size() == 8 ? clientChallenge_ : random(8);
  const QByteArray ntowf = ntowfV2(credentials_.password, credentials_.user, credentials_.domain);
  NtlmV2Answer a = ntlmV2Answer(ntowf, c.serverChallenge, clientChallenge, time, targetInfoForAnswer(c, mic));
  sessionBaseKey_ = a.sessionBaseKey;
  // With the server's time stamp the LM answer is zeros (the NT answer carries everything).
  const QByteArray lm = mic ? QByteArray(24, '\0') : a.lmResponse;
  const QByteArray domain = utf16(credentials_.domain);
  const QByteArray user = utf16(credentials_.user);
  const QByteArray workstation = utf16(credentials_.workstation);
  // Flags the server did not name are dropped, but Unicode is forced because the names are written
  // as UTF-16.
  const quint32 flags = (c.flags & kOurFlags) | kUnicode | kNtlm;

  // 8 signature + 4 type + 6 fields of 8 + 4 flags + 8 version + 16 MIC = 88. The offsets count
  // from here, so a changed head needs a changed number.
  constexpr quint32 kHeader = 88;  // fields, version and MIC
  QByteArray m = kSignature;
  put32(m, 3);
  quint32 at = kHeader;
  const QByteArray none;  // no session key sent
  // The data appended below has to follow this same order, or the offsets point at the wrong
  // field. The 24-byte LM answer sits at 88, so the NT response starts at 112; the empty session
  // key gets length 0 and the offset of the message's end.
  for (const QByteArray* f : std::initializer_list<const QByteArray*>{&lm, &a.ntResponse, &domain, &user, &workstation, &none}) {
    const auto length = quint16(f->size());
    put16(m, length);
    put16(m, length);
    put32(m, at);
    at += length;
  }
  put32(m, flags);
  m.append(QByteArray("\x0a\x00\x63\x45\x00\x00\x00\x0f", 8));  // version (informative only)
  const qsizetype micAt = m.size();
  // The MIC is computed with zeros in its place and then written over them; the length stays the
  // same, so the offsets hold. Without a server time stamp the zeros remain.
  m.append(16, '\0');
  m.append(lm).append(a.ntResponse).append(domain).append(user).append(workstation);
  if (mic) {
    // No key exchange asked for, so the exported session key is the session base key.
    const QByteArray code = hmacMd5(a.sessionBaseKey, negotiate_ + challengeMessage + m);
    m.replace(micAt, 16, code);
  }
  *message = m;
  return Error::none();
}

}  // namespace skylark::http
