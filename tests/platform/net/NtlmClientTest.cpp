// The NTLMv2 client against MS-NLMP's worked example (section 4.2.4, the values copied from the
// document), the channel binding of a fixed certificate, and target-information blocks as
// servers send them, good and bad.
#include "platform/net/NtlmClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include "support/TestServers.h"

using namespace skylark::http;

namespace {

// fromHex skips characters that are not hex digits, so a typing slip in a literal gives wrong or
// shorter bytes, not an error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Builds one target-information pair: a two-byte id, a two-byte length, both little-endian, then
// the value. pair(0x7777, "xyz") gives 77 77 03 00 78 79 7a.
QByteArray pair(quint16 id, const QByteArray& value) {
  QByteArray out(4, '\0');
  qToLittleEndian(id, out.data());
  // The cast sets how many bytes are written. The plain size is a wider integer and would run past
  // the four-byte header.
  qToLittleEndian(quint16(value.size()), out.data() + 2);
  return out + value;
}

// Four zero bytes, id 0 and length 0: the pair that ends a block.
const QByteArray kEol = pair(0, {});

// The example's target information: MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server".
const QByteArray kExampleInfo = hex("02000c0044006f006d00610069006e0001000c005300650072007600650072000000" "0000");

// Lays out a type 2 message: 40 bytes up to the end of the reserved zeros, then the 8-byte
// descriptor of the target information, the 12-byte target name at offset 48 and `info` at 60. A
// change to any part before `info` means changing the offsets written here.
QByteArray challengeMessage(const QByteArray& info) {
  // The explicit length keeps the terminating zero, which belongs to the signature.
  QByteArray m("NTLMSSP\0", 8);
  m += hex("02000000") + hex("0c000c0030000000") + hex("338288e2") + hex("0123456789abcdef") + QByteArray(8, '\0');
  QByteArray field(8, '\0');
  qToLittleEndian(quint16(info.size()), field.data());
  qToLittleEndian(quint16(info.size()), field.data() + 2);
  qToLittleEndian(quint32(48 + 12), field.data() + 4);
  return m + field + QByteArray("D\0o\0m\0a\0i\0n\0", 12) + info;
}

// Follows a descriptor at `at`: the length in its first two bytes, the offset from the start of
// the message in its last four. The two bytes between, the allocated size, are skipped. `m` must
// hold at least at + 8 bytes.
QByteArray field(const QByteArray& m, int at) {
  const auto length = qFromLittleEndian<quint16>(m.constData() + at);
  const auto offset = qFromLittleEndian<quint32>(m.constData() + at + 4);
  return m.mid(offset, length);
}

// The DER bytes of a PEM certificate file.
QByteArray derOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray base64;
  // Every line outside the dashed markers is joined before decoding, so the file should hold a
  // single certificate.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.startsWith("-----")) base64 += line.trimmed();
  return QByteArray::fromBase64(base64);
}

}  // namespace

TEST(NtlmClient, TheWorkedNtlmV2ExampleGivesTheDocumentsValues) {
  const QByteArray owf = ntowfV2(QStringLiteral("Password"), QStringLiteral("User"), QStringLiteral("Domain"));
  EXPECT_EQ(owf.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");
  // The client challenge (eight aa bytes) and the zero time are passed in, which makes the answer
  // repeatable; the challenge shows again as the last 8 of the 24 LM bytes. A wrong `owf` makes
  // these checks fail too, so look at its own check first.
  const NtlmV2Answer a = ntlmV2Answer(owf, hex("0123456789abcdef"), QByteArray(8, '\xaa'), QByteArray(8, '\0'), kExampleInfo);
  EXPECT_EQ(a.ntProofStr.toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(a.lmResponse.toHex(), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(a.sessionBaseKey.toHex(), "8de40ccadbc14a82f15cb0ad0de95ca3");
}

TEST(NtlmClient, TheChannelBindingOfAFixedCertificate) {
  // 768 counting bytes, not real DER: they start with 00 where a certificate starts with 30. A
  // binding must come out even so.
  QByteArray certificate;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) certificate.append(char(i));
  EXPECT_EQ(tlsServerEndPointBinding(certificate).toHex(), "be36f926acb0aff90846837db1c298f3");
}

// RFC 5929: the certificate is hashed with its signature's hash, SHA-256 in place of SHA-1. The
// certificates are the test CA's (tests/servers/start), the expected values from Qt's own hashes.
TEST(NtlmClient, TheChannelBindingHashesTheCertificateWithItsSignaturesHash) {
  SKYLARK_REQUIRE_SERVERS();
  const QDir certs = QFileInfo(skylark::testing::TestServers::get().caFile).dir();
  const struct {
    const char* file;
    NtlmEndPointHash hash;
    QCryptographicHash::Algorithm algorithm;
  } cases[] = {
      {"server-sha1.crt", NtlmEndPointHash::sha256, QCryptographicHash::Sha256},
      {"server.crt", NtlmEndPointHash::sha256, QCryptographicHash::Sha256},
      {"server-sha384.crt", NtlmEndPointHash::sha384, QCryptographicHash::Sha384},
      {"server-sha512.crt", NtlmEndPointHash::sha512, QCryptographicHash::Sha512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QByteArray der = derOf(certs.filePath(QString::fromLatin1(c.file)));
    // Without this check a missing file would go unnoticed here, as an empty array can be hashed
    // too.
    ASSERT_FALSE(der.isEmpty()) << "no certificate " << c.file << " beside the test CA";
    EXPECT_EQ(tlsServerEndPointHash(der), c.hash);
    const QByteArray application = "tls-server-end-point:" + QCryptographicHash::hash(der, c.algorithm);
    // The binding is rebuilt by hand: 16 zero bytes for the unused address fields, a four-byte
    // little-endian length, then the prefix and the raw digest, all hashed with MD5. For SHA-256
    // the length is 21 + 32 = 53.
    QByteArray bindings(16, '\0');
    bindings += QByteArray(4, '\0');
    qToLittleEndian(quint32(application.size()), bindings.data() + 16);
    bindings += application;
    EXPECT_EQ(tlsServerEndPointBinding(der).toHex(), QCryptographicHash::hash(bindings, QCryptographicHash::Md5).toHex());
  }
}

TEST(NtlmClient, TargetInformationBlocks) {
  const QByteArray stamp = hex("0090d336b734c301");
  struct Case {
    const char* name;
    QByteArray block;
    bool ok;
    int pairs;
    bool timestamp;
  } cases[] = {
      {"the example's names", kExampleInfo, true, 2, false},
      {"with a time stamp", pair(2, "C\0") + pair(7, stamp) + kEol, true, 2, true},
      {"an unknown pair kept", pair(0x7777, "xyz") + pair(2, "C\0") + kEol, true, 2, false},
      {"a pair past the end", pair(2, "C\0") + hex("01001000") + "ab", false, 0, false},
      {"no end", pair(2, "C\0"), false, 0, false},
      {"a cut header", pair(2, "C\0") + hex("0100"), false, 0, false},
  };
  // The closing pair is not counted in `pairs`. Of the refused blocks, one claims 16 bytes (hex
  // 10) where 2 follow, one lacks the closing pair, and one stops after two of the four header
  // bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NtlmChallenge parsed;
    const skylark::Error e = parseChallenge(challengeMessage(c.block), &parsed);
    EXPECT_EQ(e.ok(), c.ok) << e.description.toStdString();
    if (!c.ok) continue;
    EXPECT_EQ(parsed.pairs.size(), c.pairs);
    EXPECT_EQ(parsed.timestamp.has_value(), c.timestamp);
    EXPECT_EQ(parsed.serverChallenge.toHex(), "0123456789abcdef");
  }
  NtlmChallenge parsed;
  // This message is 8 bytes longer than kMaxNtlmChallenge and must be refused.
  EXPECT_FALSE(parseChallenge(QByteArray("NTLMSSP\0", 8) + QByteArray(kMaxNtlmChallenge, '\x02'), &parsed).ok());
}

// The answer carries the server's pairs, the binding, the service name and, with a time stamp,
// the flags and a MIC over the three messages.
TEST(NtlmClient, TheAnswerIsBoundToTheChannelAndSealedWithAMic) {
  const QByteArray binding = hex("be36f926acb0aff90846837db1c298f3");
  NtlmClient client({QStringLiteral("alice"), QStringLiteral("CORP"), QStringLiteral("alice-secret"), {}}, binding,
                    QStringLiteral("HTTP/mail.corp.test"));
  // Kept byte for byte, like the challenge below, because the MIC checked at the end covers both.
  const QByteArray type1 = client.negotiate();
  const QByteArray challenge = challengeMessage(pair(0x7777, "xyz") + pair(7, hex("0090d336b734c301")) + kEol);
  QByteArray type3;
  ASSERT_TRUE(client.authenticate(challenge, &type3).ok());
  EXPECT_EQ(field(type3, 12), QByteArray(24, '\0'));  // LM is zeros beside a time stamp
  const QByteArray nt = field(type3, 20);
  QList<NtlmAvPair> pairs;
  // The pairs start at byte 44 of the NT response: 16 bytes of proof, 8 of version and reserved
  // bytes, 8 of time, 8 of client challenge and 4 reserved. The time is therefore at byte 24.
  ASSERT_TRUE(parseTargetInfo(nt.mid(44), &pairs).ok());
  QMap<quint16, QByteArray> byId;
  for (const NtlmAvPair& p : pairs) byId.insert(p.id, p.value);
  EXPECT_EQ(byId.value(0x7777), "xyz");
  EXPECT_EQ(byId.value(kAvChannelBindings), binding);
  EXPECT_EQ(byId.value(kAvFlags), hex("02000000"));
  // 19 characters in UTF-16LE make 38 bytes; the length is given because the text is full of zero
  // bytes.
  EXPECT_EQ(byId.value(kAvTargetName), QByteArray("H\0T\0T\0P\0/\0m\0a\0i\0l\0.\0c\0o\0r\0p\0.\0t\0e\0s\0t\0", 38));
  EXPECT_EQ(nt.mid(24, 8), hex("0090d336b734c301"));  // the server's time, not ours
  QByteArray zeroed = type3;
  const QByteArray mic = type3.mid(72, 16);
  // The MIC is computed with its own 16 bytes set to zero, so they are cleared before it is worked
  // out again. They sit at byte 72, after 12 bytes of header, six 8-byte descriptors, 4 bytes of
  // flags and 8 of version.
  zeroed.replace(72, 16, QByteArray(16, '\0'));
  EXPECT_EQ(mic, hmacMd5(client.sessionBaseKey(), type1 + challenge + zeroed));
}
