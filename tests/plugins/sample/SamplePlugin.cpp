// The test suite's well-behaved plug-in: it adds a footer to rendered messages, a banner above
// each message shown in full (naming its sender, as any plug-in might), a header line to
// the messages sent, a first line to new messages' bodies, three items to the message menus (one asks the program to trash the chosen
// messages, one reads the selection, accounts, folders and avatar and asks for a reply), an item to the composer's
// plug-in menu and a "Sample Stamp" switch to its header (off: the message goes out without the header line), and
// keeps three settings. Its static initialiser leaves a marker beside its file, so a test can tell whether the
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
      // "reply" reads what the program offers (the selection, the accounts, the first one's
      // folders, the first selected message's avatar), writes it down, then asks for a reply.
      if (args.value(QStringLiteral("action")).toString() == QLatin1String("reply") && services()) {
        const auto selected = services()->ask(QStringLiteral("SelectedMessages"), {});
        const auto accounts = services()->ask(QStringLiteral("Accounts"), {});
        const QCborArray accountList = accounts ? accounts->value.toArray() : QCborArray{};
        const QCborArray selection = selected ? selected->value.toArray() : QCborArray{};
        QByteArray line = "selected";
        for (const QCborValue& m : selection) line += ' ' + QByteArray::number(m.toMap().value(QStringLiteral("idx")).toInteger());
        line += " | accounts";
        for (const QCborValue& a : accountList) line += ' ' + a.toMap().value(QStringLiteral("mail")).toString().toUtf8();
        const auto folders = accountList.isEmpty() ? std::nullopt
                                                   : services()->ask(QStringLiteral("OrderedFoldersWithStandardFirst"),
                                                                     {{QStringLiteral("account"), accountList.first().toMap().value(QStringLiteral("idx"))}});
        line += " | folders";
        for (const QCborValue& f : folders ? folders->value.toArray() : QCborArray{})
          line += ' ' + f.toMap().value(QStringLiteral("name")).toString().toUtf8();
        const auto image = selection.isEmpty() ? std::nullopt
                                               : services()->ask(QStringLiteral("MessageImage"), {{QStringLiteral("message"), selection.first()}});
        line += " | image " + (image && !image->declined ? QByteArray::number(image->payload.size()) : QByteArray("none"));
        QFile asked(QDir(data_).filePath(QStringLiteral("services.txt")));
        if (asked.open(QIODevice::Append)) asked.write(line + '\n');
        services()->request(QStringLiteral("ReplyMessages"), QCborMap{{QStringLiteral("messages"), selection}});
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
    // A switch in the composer's header, on at first: the stamp on the message sent.
    if (hook == QLatin1String("slpPileComposerView:"))
      return skylark::PluginAnswer::answer(QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("stamp")},
                                                                {QStringLiteral("title"), QStringLiteral("Sample Stamp")},
                                                                {QStringLiteral("on"), true}}});
    // The composer's menu item is written down: action, composer type, subject, the switch.
    if (hook == QLatin1String("slpMenuComposerItem:")) {
      const QCborMap composer = args.value(QStringLiteral("composer")).toMap();
      const QCborValue stamp = composer.value(QStringLiteral("toggles")).toMap().value(QStringLiteral("stamp"));
      QFile noted(QDir(data_).filePath(QStringLiteral("composer.txt")));
      if (noted.open(QIODevice::Append))
        noted.write(args.value(QStringLiteral("action")).toString().toUtf8() + " type " +
                    QByteArray::number(composer.value(QStringLiteral("type")).toInteger()) + " subject " +
                    composer.value(QStringLiteral("subject")).toString().toUtf8() + " stamp " +
                    (stamp.isBool() ? (stamp.toBool() ? "on" : "off") : "none") + '\n');
      return skylark::PluginAnswer::answer(true);
    }
    // Outgoing mail gets a header line of its own in front of the message's, unless its composer's
    // stamp was switched off.
    if (hook == QLatin1String("slpStackSendRfc:composer:") &&
        args.value(QStringLiteral("composer")).toMap().value(QStringLiteral("toggles")).toMap().value(QStringLiteral("stamp")).toBool(true) == false)
      return skylark::PluginAnswer::answer(QStringLiteral("nothing"));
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
