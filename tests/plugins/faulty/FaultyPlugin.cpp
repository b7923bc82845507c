// The test suite's misbehaving plug-in: the call's "do" argument says how it fails (crash, hang,
// throw, garbage, or "slow": 1.5 s), or, for calls the program makes, a line "faulty-do: WORD"
// in the bytes it is given, else the local part of the message's sender ("hang@example.org"); any
// other call answers the payload unchanged. Sending, it also replaces
// the message ("replace"), replaces it with nothing ("empty"), refuses it ("refuse"), answers
// what no send hook answers ("mumble") or says it did nothing. Each new-mail notice it hears is
// written as the message's row id to "notified.txt" in its data folder, each composer's recipients
// it is told of to "recipients.txt".
#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

#include "plugins/framework/SLPlugin.h"

class FaultyPlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  bool Load(const QString& dataFolder) override {
    data_ = dataFolder;
    return true;
  }
  skylark::PluginAnswer call(const QString& hook, const QCborMap& args, const QByteArray& payload) override {
    if (hook == QLatin1String("slpQueueNotify:")) {
      QFile heard(QDir(data_).filePath(QStringLiteral("notified.txt")));
      if (heard.open(QIODevice::Append))
      {
        const QCborMap message = args.value(QStringLiteral("message")).toMap();
        heard.write(QByteArray::number(message.value(QStringLiteral("idx")).toInteger()) + ' ' +
                    message.value(QStringLiteral("sender")).toMap().value(QStringLiteral("address")).toString().toUtf8() + "\n");
      }
      return skylark::PluginAnswer::answer(true);
    }
    if (hook == QLatin1String("slpPileChangedRecipients:")) {
      // One line a change: "to a@x, b@y; cc ; bcc c@z".
      QFile heard(QDir(data_).filePath(QStringLiteral("recipients.txt")));
      if (heard.open(QIODevice::Append)) {
        const QCborMap r = args.value(QStringLiteral("recipients")).toMap();
        QStringList fields;
        for (const char* f : {"to", "cc", "bcc"}) {
          QStringList addresses;
          for (const QCborValue& a : r.value(QLatin1String(f)).toArray()) addresses << a.toMap().value(QStringLiteral("address")).toString();
          fields << QLatin1String(f) + u' ' + addresses.join(QStringLiteral(", "));
        }
        heard.write(fields.join(QStringLiteral("; ")).toUtf8() + "\n");
      }
      return skylark::PluginAnswer::answer(true);
    }
    const QString what = commandOf(args, payload);
    if (hook == QLatin1String("slpStackSendRfc:composer:")) {
      if (what == QLatin1String("replace"))
        return skylark::PluginAnswer::answer(QStringLiteral("replaced"), "X-Faulty: replaced\r\n" + payload);
      if (what == QLatin1String("empty")) return skylark::PluginAnswer::answer(QStringLiteral("replaced"));
      if (what == QLatin1String("refuse")) return skylark::PluginAnswer::failure(QStringLiteral("refused on purpose"));
      if (what == QLatin1String("mumble")) return skylark::PluginAnswer::answer(42);
      if (!QStringList{QStringLiteral("crash"), QStringLiteral("hang"), QStringLiteral("throw"), QStringLiteral("garbage")}.contains(what))
        return skylark::PluginAnswer::answer(QStringLiteral("nothing"));
    }
    if (what == QLatin1String("crash")) ::raise(SIGSEGV);
    if (what == QLatin1String("hang"))
      for (;;) ::pause();
    if (what == QLatin1String("slow")) ::usleep(1500 * 1000);
    if (what == QLatin1String("throw")) throw std::runtime_error("thrown on purpose");
    if (what == QLatin1String("garbage")) {
      // Straight onto the host's socket, past the framework: bytes that are no frame.
      const char junk[] = "\x00\x00\x00\x08garbage!";
      (void)!::write(3, junk, sizeof junk - 1);
    }
    return skylark::PluginAnswer::answer(true, payload);
  }

 private:
  static QString commandOf(const QCborMap& args, const QByteArray& payload) {
    const QString asked = args.value(QStringLiteral("do")).toString();
    if (!asked.isEmpty()) return asked;
    if (const qsizetype at = payload.indexOf("faulty-do: "); at >= 0) {
      const QByteArray word = payload.mid(at + 11, 16);
      qsizetype end = 0;
      while (end < word.size() && word[end] >= 'a' && word[end] <= 'z') ++end;
      return QString::fromLatin1(word.left(end));
    }
    const QCborMap message = args.value(QStringLiteral("message")).toMap();
    QString sender = message.value(QStringLiteral("senderAddress")).toString();
    if (sender.isEmpty()) sender = message.value(QStringLiteral("from")).toString();
    return sender.section(QLatin1Char('@'), 0, 0);
  }

  QString data_;
};

#include "FaultyPlugin.moc"
