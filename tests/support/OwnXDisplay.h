// An X server of the test's own (Xvfb on a display it picks itself), for what needs a real X11
// display beside the offscreen windows: key grabs and presses made through XTest.
#pragma once

#include "support/EndsWithTest.h"
#include <QProcess>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>

#include "support/WaitFor.h"

namespace skylark::testing {

// An X server of the test's own; its display name once it accepts clients.
class OwnXDisplay {
 public:
  OwnXDisplay() {
    server_.setProgram(QStringLiteral("Xvfb"));
    // -displayfd: the server picks a free display and writes its number once it is ready.
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    skylark::testing::endsWithTest(server_);
    server_.start();
    if (!server_.waitForStarted(10000)) return;
    QByteArray out;
    (void)waitFor([&] {
      server_.waitForReadyRead(50);
      out += server_.readAllStandardOutput();
      return out.contains('\n') || server_.state() == QProcess::NotRunning;
    });
    if (out.contains('\n')) name_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
  }
  ~OwnXDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
  }
  QString name() const { return name_; }

 private:
  QProcess server_;
  QString name_;
};

// A client of the display that presses keys through XTest and grabs keys of its own.
class XTestClient {
 public:
  explicit XTestClient(const QString& display) {
    c_ = xcb_connect(display.toLatin1().constData(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    symbols_ = xcb_key_symbols_alloc(c_);
  }
  ~XTestClient() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(c_);
  }
  xcb_keycode_t code(xcb_keysym_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    const xcb_keycode_t out = codes ? codes[0] : 0;
    std::free(codes);
    return out;
  }
  void fake(std::uint8_t type, xcb_keysym_t sym) { xcb_test_fake_input(c_, type, code(sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0); }
  // Ctrl+Alt+<key>, pressed and released.
  void pressCtrlAlt(xcb_keysym_t key) {
    for (xcb_keysym_t s : {0xffe3u, 0xffe9u, key}) fake(XCB_KEY_PRESS, s);
    for (xcb_keysym_t s : {key, 0xffe9u, 0xffe3u}) fake(XCB_KEY_RELEASE, s);
    xcb_flush(c_);
  }
  void toggleNumLock() {
    fake(XCB_KEY_PRESS, 0xff7f);
    fake(XCB_KEY_RELEASE, 0xff7f);
    xcb_flush(c_);
  }
  bool grabCtrlAlt(xcb_keysym_t key) {
    const auto cookie = xcb_grab_key_checked(c_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code(key), XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    std::free(error);
    return !error;
  }
  // The lock state the server holds now.
  bool numLockOn() {
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const bool on = r && (r->mask & XCB_MOD_MASK_2);
    std::free(r);
    return on;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* symbols_ = nullptr;
};

}  // namespace skylark::testing
