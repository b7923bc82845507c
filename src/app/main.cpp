// The program's entry: the application object, then the delegate's two launch stages, the screen
// watcher and the tray item, the event loop, and the orderly end.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

#include <cstdio>

#include <unistd.h>

#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/window/MainWindow.h"
#include "app/life/QuitSignals.h"
#include "app/window/ScreenWatcher.h"
#include "app/window/StatusView.h"
#include "app/window/TrayItem.h"
#include "app/services/AppPreferences.h"
#include "app/logic/CommandLine.h"
#include "shared/extension_data/ShareRequest.h"
#include "shared/extension_data/ExtensionUtilities.h"
#include "core/Info.h"
#include "core/InterfaceLanguage.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/BrokenPipe.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KStatusItem.h"
#include "app/window/SoundEffectPlayer.h"
#include "platform/web/MailWebProfile.h"

int main(int argc, char** argv) {
  // --help, --version and a mistyped option are answered before any display is needed.
  {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto line = skylark::CommandLine::parse(arguments, QStringLiteral("skylark"), skylark::ApplicationVersion());
    if (line.action != skylark::CommandLine::Action::Run) {
      const QByteArray text = line.text.toLocal8Bit();
      std::fputs(text.constData(), line.action == skylark::CommandLine::Action::Error ? stderr : stdout);
      return line.exitCode();
    }
  }
  // The session's end asks for the quit from here on; a signal during the launch waits for it.
  skylark::QuitSignals::catchSignals();
  // Every socket below writes through libraries that use plain write(): a peer's hang-up is an error.
  skylark::ignoreSigPipeOnce();
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Our message schemes and the web engine's process flags must be in place before the application.
  skylark::MailWebProfile::prepareProcess();
  skylark::SoundEffectPlayer::prepareProcess();
  QApplication app(argc, argv);
  app.setDesktopFileName(QStringLiteral("skylark"));
  // The installed theme icon where there is one; our own pictures from the build otherwise.
  QIcon bundled;
  for (const int size : {32, 64, 256}) bundled.addFile(QStringLiteral(":/skylark/icons/skylark-%1.png").arg(size));
  app.setWindowIcon(QIcon::fromTheme(QStringLiteral("skylark"), bundled));
  // Quitting goes through the delegate's checks, never through the last window closing.
  app.setQuitOnLastWindowClosed(false);

  // The language chosen in the preferences takes effect here, before any window shows a text.
  skylark::ApplyInterfaceLanguage(skylark::UserDefaults::standard().stringListValue(skylark::kInterfaceLanguagesKey));

  // A share's files and text are copied into a request folder of their own before anything is
  // forwarded: the running program may be another process, and standard input is this one's.
  QStringList arguments = app.arguments().mid(1);
  if (arguments.contains(skylark::ShareRequest::kShare)) {
    QByteArray text;
    if (!::isatty(STDIN_FILENO)) {
      QFile in;
      if (in.open(stdin, QIODevice::ReadOnly)) text = in.read(skylark::ShareRequest::kMaxText);
    }
    const auto request = skylark::ShareRequest::make(skylark::ExtensionUtilities::GroupDataPath() + QStringLiteral("/Share"),
                                                     skylark::ShareRequest::named(arguments, QDir::currentPath()), text);
    for (const QString& problem : request.problems) std::fprintf(stderr, "skylark: %s\n", qPrintable(problem));
    arguments = skylark::ShareRequest::forwarded(arguments, request.folder);
  }
  skylark::AppDelegate delegate(arguments);
  int code = 0;
  if (!delegate.launch(&code)) return code;
  skylark::MainWindow* window = delegate.window();

  // The window stays inside its screen when it moves to another one or the screen changes.
  std::unique_ptr<skylark::ScreenWatcher> screens;
  if (window) screens = std::make_unique<skylark::ScreenWatcher>(window);
  // The tray item in presence modes 0 and 2.
  const auto logic = skylark::Logic::sharedLogic();
  const auto prefs = logic ? logic->prefs() : nullptr;
  skylark::StatusView::Hooks trayHooks;
  trayHooks.showCount = [prefs] { return prefs && prefs->PrefUseShowDockIconNumber(); };
  trayHooks.presenceMode = [prefs] {
    return skylark::TrayItem::effectiveMode(prefs ? prefs->PrefDockIconStatus() : 0, skylark::KStatusItem::available());
  };
  trayHooks.applicationActive = [] { return QApplication::activeWindow() != nullptr; };
  trayHooks.mainWindowVisible = [window] { return window && window->isVisible() && !window->isMinimized(); };
  trayHooks.showMainWindow = [&delegate] { delegate.ShowMainWindow(); };
  trayHooks.showHideMainWindow = [window, &delegate] {
    if (window && window->isVisible() && !window->isMinimized() && window->isActiveWindow()) window->hide();
    else delegate.ShowMainWindow();
  };
  skylark::TrayItem* trayItem = nullptr;
  trayHooks.redraw = [&trayItem] {
    if (trayItem) trayItem->redraw();
  };
  auto statusView = std::make_shared<skylark::StatusView>(trayHooks);
  // The tray's Preferences opens the window the menu's Preferences… opens.
  const auto appLogic = std::dynamic_pointer_cast<skylark::AppLogic>(logic);
  auto openPreferences = [appLogic] {
    if (const auto p = appLogic ? appLogic->preferences() : nullptr) p->open();
  };
  skylark::TrayItem tray(statusView, {[&delegate] { delegate.ComposeNewMessage(); }, openPreferences, [&delegate] { delegate.requestQuit(); }});
  trayItem = &tray;
  statusView->setFont(QApplication::font());
  if (const auto running = std::dynamic_pointer_cast<skylark::AppLogic>(logic)) running->setStatusItem(&tray, statusView);
  if (const qint64 mode = trayHooks.presenceMode(); mode == 0 || mode == 2) tray.CreateStatusBar(mode);

  // A session that ends under us still saves and closes.
  delegate.listenForSessionEnd();
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  code = app.exec();
  delegate.applicationWillTerminate();
  return code;
}
