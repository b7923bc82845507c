// Checking the program's options before the application object exists.
#include "app/logic/CommandLine.h"

#include <array>

namespace skylark {

namespace {

// The program's own options; `--attach` takes the files after it, which are not options.
constexpr std::array<const char*, 8> kOwnOptions = {"--safe-mode", "--get-new-mail", "--compose", "--show", "--attach",
                                                    "--background", "--share", "--shared"};

// Qt's own options (QGuiApplication, QApplication and the X11 platform), with one dash or two;
// those in the second list take the next argument as their value unless written with "=".
constexpr std::array<const char*, 7> kQtFlags = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability",
                                                 "qmljsdebugger"};
constexpr std::array<const char*, 13> kQtValued = {"platform",   "platformpluginpath", "platformtheme", "plugin",
                                                   "qwindowgeometry", "qwindowicon",   "qwindowtitle",  "session",
                                                   "display",    "geometry",           "style",         "stylesheet",
                                                   "name"};
// Everything after this goes to the web engine's Chromium, as Qt WebEngine expects.
const QString kWebEngineArgs = QStringLiteral("--webEngineArgs");

template <size_t N>
bool among(const std::array<const char*, N>& names, const QString& name) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}

// The bare name of a Qt option ("-platform", "--style=x" give "platform", "style"); empty for
// anything else.
QString qtOptionName(const QString& argument, bool* valueInline) {
  QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  const qsizetype equals = name.indexOf(u'=');
  *valueInline = equals >= 0;
  if (equals >= 0) name.truncate(equals);
  return name;
}

}  // namespace

QString CommandLine::usage(const QString& programName) {
  return QStringLiteral(
             "Usage: %1 [OPTION]... [FILE | mailto:ADDRESS | skylark:COMMAND]...\n"
             "A desktop e-mail client.\n"
             "\n"
             "Files are opened (.eml message files, account settings files); mailto: links open a\n"
             "new message. When Skylark already runs, the arguments go to the running program.\n"
             "\n"
             "  --attach FILE...   start a new message with FILE... attached\n"
             "  --share FILE...    start a new message with copies of FILE... attached and the\n"
             "                     text on standard input as its body\n"
             "  --compose          start a new message\n"
             "  --get-new-mail     check every account for new mail\n"
             "  --show             bring the main window forward\n"
             "  --background       start without a window (for the companion programs)\n"
             "  --safe-mode        ask how to start: safe mode (accounts disabled, no plug-ins),\n"
             "                     a rebuild of the account caches, or as usual\n"
             "  -h, --help         show this help and exit\n"
             "  -v, --version      show the version and exit\n"
             "\n"
             "Qt's own options (-platform, -style, -reverse, ...) are accepted; options for the web\n"
             "engine follow --webEngineArgs.\n"
             "\n"
             "Mail and settings are kept in $SKYLARK_HOME, else $XDG_DATA_HOME/Skylark\n"
             "(~/.local/share/Skylark).\n")
      .arg(programName);
}

CommandLine CommandLine::parse(const QStringList& arguments, const QString& programName, const QString& version) {
  CommandLine out;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--") || argument == kWebEngineArgs) break;
    if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      out.action = Action::Help;
      out.text = usage(programName);
      return out;
    }
    if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
      out.action = Action::Version;
      out.text = QStringLiteral("Skylark %1\n").arg(version);
      return out;
    }
    if (!argument.startsWith(u'-') || argument == QLatin1String("-")) continue;
    if (among(kOwnOptions, argument)) continue;
    bool valueInline = false;
    const QString name = qtOptionName(argument, &valueInline);
    if (among(kQtFlags, name)) continue;
    if (among(kQtValued, name)) {
      if (!valueInline) {
        if (i + 1 >= arguments.size()) {
          out.action = Action::Error;
          out.text = QStringLiteral("%1: option '%2' needs a value\nTry '%1 --help' for more information.\n")
                         .arg(programName, argument);
          return out;
        }
        ++i;
      }
      continue;
    }
    out.action = Action::Error;
    out.text =
        QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for more information.\n").arg(programName, argument);
    return out;
  }
  return out;
}

}  // namespace skylark
