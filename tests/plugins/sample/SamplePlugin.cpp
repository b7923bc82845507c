// The test suite's well-behaved plug-in: it adds a footer to rendered messages, a banner above
// each message shown in full (naming its sender, as any plug-in might), a header line to
// the messages sent, a first line to new messages' bodies, two items to the message menus (one asks the program to trash the chosen
// messages), and keeps three settings. Its static initialiser leaves a marker beside its file, so a test can tell whether the
// program (or anything else) ran its code.
#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QObject>

#include <dlfcn.h>

#include "plugins/framework/SLPlugin.h"

namespace {

int leaveMarker() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&leaveMarker), &info) && info.dli_fname) {
    QFile marker(QString::fromLocal8Bit(info.dli_fname) + QStringLiteral(".ran"));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Append)) marker.write("loaded\n");
  }
  return 1;
}
const int marked = leaveMarker();

}  // namespace

class SamplePlugin final : public QObject, public skylark::SLPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "it.quill.skylark.SLPlugin/1" FILE "plugin.json")
  Q_INTERFACES(skylark::SLPlugin)

 public:
  bool Load(const QString& dataFolder) override {
    data_ = dataFolder;
    return true;
  }
  skylark::PluginAnswer call(const QString& hook, const QCborMap& args, const QByteArray& payload) override {
    (void)args;
    (void)marked;
    // A rule's run is written down in its data folder: the rule, then the messages' row ids.
    if (hook == QLatin1String("slpRuleActionItem:")) {
      QFile ran(QDir(data_).filePath(QStringLiteral("rules.txt")));
      if (ran.open(QIODevice::Append)) {
        QByteArray line = args.value(QStringLiteral("rule")).toString().toUtf8();
        for (const QCborValue& m : args.value(QStringLiteral("messages")).toArray())
          line += ' ' + QByteArray::number(m.toMap().value(QStringLiteral("idx")).toInteger());
        ran.write(line + '\n');
      }
      return skylark::PluginAnswer::answer(true);
    }
    // A chosen menu item is written down in its data folder: action, then the messages' row ids.
    if (hook == QLatin1String("slpMenuActionItem:")) {
      QFile chosen(QDir(data_).filePath(QStringLiteral("chosen.txt")));
      if (chosen.open(QIODevice::Append)) {
        QByteArray line = args.value(QStringLiteral("action")).toString().toUtf8();
        for (const QCborValue& m : args.value(QStringLiteral("messages")).toArray())
          line += ' ' + QByteArray::number(m.toMap().value(QStringLiteral("idx")).toInteger());
        chosen.write(line + '\n');
      }
      // "trash" asks the program to move the chosen messages to the trash.
      if (args.value(QStringLiteral("action")).toString() == QLatin1String("trash") && services())
        services()->request(QStringLiteral("TrashMessages"), QCborMap{{QStringLiteral("messages"), args.value(QStringLiteral("messages"))}});
      return skylark::PluginAnswer::answer(true);
    }
    // A banner above the message: plain text the program draws, whatever it holds.
    if (hook == QLatin1String("slpPileMessageView:")) {
      const QString sender = args.value(QStringLiteral("message")).toMap().value(QStringLiteral("senderAddress")).toString();
      QCborMap banner;
      banner.insert(QStringLiteral("text"), QStringLiteral("Looked over for <%1>").arg(sender));
      banner.insert(QStringLiteral("tone"), QStringLiteral("good"));
      return skylark::PluginAnswer::answer(banner);
    }
    // Outgoing mail gets a header line of its own in front of the message's.
    if (hook == QLatin1String("slpStackSendRfc:composer:"))
      return skylark::PluginAnswer::answer(QStringLiteral("replaced"), "X-Sample: sent through the sample\r\n" + payload);
    // A new message's body starts with a line of its own, the body the program gave kept under it.
    if (hook == QLatin1String("slpStackComposerRenderHtmlFromHtml:composerInfo:"))
      return skylark::PluginAnswer::answer(true, "<p class=\"sample-composer\">Written with Sample Footer</p>" + payload);
    if (hook != QLatin1String("slpStackMessageRenderFromHtml:message:")) return {};
    const QString footer = values_.value(QStringLiteral("footer")).toString(QStringLiteral("Rendered by the sample"));
    return skylark::PluginAnswer::answer(true, payload + "<p class=\"sample\">" + footer.toHtmlEscaped().toUtf8() + "</p>");
  }
  QCborMap settingsValues() override { return values_; }
  bool setSettingsValue(const QString& key, const QCborValue& value) override {
    if (key == QLatin1String("reset")) {
      values_ = {};
      return true;
    }
    values_.insert(key, value);
    return true;
  }

 private:
  QString data_;
  QCborMap values_;
};

#include "SamplePlugin.moc"
