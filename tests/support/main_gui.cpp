// Entry of the window test suites: a widgets application, on the offscreen platform unless a
// display was asked for.
#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include "platform/ui/KFont.h"
#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
  skylark::testing::loadTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it to discover them) needs no application at all.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (geteuid() == 0) {
    // The web engine's sandbox cannot run as root.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // Suites with message pages set the program's own flags before this (one renderer per site);
  // the rest share two renderers. No suite draws web pages on the GPU.
  QByteArray webFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (webFlags.isEmpty()) webFlags = "--renderer-process-limit=2";
  if (!webFlags.contains("--disable-gpu")) webFlags += " --disable-gpu";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", webFlags);
  // The program's sound player wants ffmpeg as Qt's media back end, set before the application as the
  // program's start sets it (the environment is never changed once threads run).
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Text draws in the bundled faces, whatever fontconfig would choose, so goldens match anywhere.
  if (!skylark::KFont::registerFaces()) {
    fprintf(stderr, "the fonts in %s could not be registered\n", qPrintable(skylark::KFont::facesFolder()));
    return 1;
  }
  // Qt's own widgets (menu bars, line edits) draw in the application font: the bundled face too,
  // at the size the platform gives, not whichever sans-serif face this machine happens to have.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Liberation Sans")});
  QApplication::setFont(font);
  return RUN_ALL_TESTS();
}
