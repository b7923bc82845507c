// The test suite's decrypting plug-in. Its toy cipher seals a whole message as base64 between two
// marker lines in the body of an outer one; the crypto hook answers 1 for a message holding the
// markers, 0 for any other, and the decrypt hook answers the sealed message. A sealed message
// holding a line "cipher-do: WORD" makes decryption hang, crash, throw, answer nothing or take 1.5 s.
// The signature hook reads a line "cipher-sign: WORD" of the message it is given: "good" is
// verified (1), "strip" verified with the test signature's parts to leave out (2), "three" an
// answer of 3, "crash" a crash; without the line it declines.
#include <QCborArray>
#include <QCborMap>
#include <QObject>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

#include "plugins/framework/SLPlugin.h"

namespace {

const QByteArray kBegin = "-----BEGIN TEST CIPHER-----";
const QByteArray kEnd = "-----END TEST CIPHER-----";

}  // namespace

class CipherPlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  skylark::PluginAnswer call(const QString& hook, const QCborMap&, const QByteArray& payload) override {
    const qsizetype begin = payload.indexOf(kBegin);
    const qsizetype end = begin < 0 ? -1 : payload.indexOf(kEnd, begin);
    if (hook == QLatin1String("slpPileIsEncrypted:")) return skylark::PluginAnswer::answer(end > begin ? 1 : 0);
    if (hook == QLatin1String("slpPileVerifySignature:")) {
      const qsizetype sign = payload.indexOf("cipher-sign: ");
      if (sign < 0) return {};
      const QByteArray word = payload.mid(sign + 13, 5);
      if (word == "crash") ::raise(SIGSEGV);
      QCborMap told;
      told.insert(QStringLiteral("signatureVerify"), word.startsWith("good") ? 1 : word == "strip" ? 2 : 3);
      if (word == "strip") told.insert(QStringLiteral("mimetoRemove"), QCborArray{QStringLiteral("application/x-test-signature")});
      return skylark::PluginAnswer::answer(told);
    }
    if (hook != QLatin1String("slpStackDecrypt:") || end <= begin) return {};
    const QByteArray inner = QByteArray::fromBase64(payload.mid(begin + kBegin.size(), end - begin - kBegin.size()).trimmed());
    const qsizetype at = inner.indexOf("cipher-do: ");
    const QByteArray what = at < 0 ? QByteArray() : inner.mid(at + 11, 5);
    if (what.startsWith("hang")) for (;;) ::pause();
    if (what == "crash") ::raise(SIGSEGV);
    if (what == "throw") throw std::runtime_error("thrown on purpose");
    if (what == "empty") return skylark::PluginAnswer::answer(true);
    if (what.startsWith("slow")) ::usleep(1500 * 1000);
    return skylark::PluginAnswer::answer(true, inner);
  }
};

#include "CipherPlugin.moc"
