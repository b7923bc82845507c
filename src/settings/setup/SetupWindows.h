// The window side of the set-up, as its controller sees it: the add-account and loading windows,
// the cover, the alerts, and the two ways out (the main window, or quitting). The widget layer
// supplies it; tests supply a recording fake.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace skylark {

class SetupForm;

inline const QString kFlippedWindow = QStringLiteral("flipped_window");

class SetupWindows {
 public:
  virtual ~SetupWindows() = default;

  // Builds both windows and their content views anew and shows the add-account window (basic
  // page); answers the new sheet.
  virtual SetupForm* open() = 0;
  // The add-account window's page: 1 basic (380 high), 2 server fields (680), 3 Exchange (550).
  virtual void setPage(int windowStatus) = 0;
  // The same as an animation: `sheetChanges` runs at its start (its fades are animated), the
  // window takes the page's frame, and `completion` runs once when it has. Without animation
  // both run at once.
  virtual void animatePage(int windowStatus, std::function<void()> sheetChanges, std::function<void()> completion) {
    setPage(windowStatus);
    if (sheetChanges) sheetChanges();
    if (completion) completion();
  }
  // The loading window takes the add-account window's frame and replaces it; "flipped_window" is
  // posted on the default centre once it has, on every path.
  virtual void flip() = 0;
  virtual void hideAddWindow() = 0;
  virtual void hideLoadingWindow() = 0;
  virtual bool isShowing() const = 0;

  // ---- The cover ----
  virtual void setCoverTitle(const QString& text) = 0;
  virtual void startCoverSpinner() = 0;
  virtual void stopCoverSpinner() = 0;
  virtual void setCoverImage(const QImage& image) = 0;

  // ---- Alerts on the add-account window (asynchronous; the completion gets the button index) ----
  struct Alert {
    QString title, text, hint, link;
    QStringList buttons;
    // When set, a click on the link ends the alert and runs this instead of opening the page.
    std::function<void()> linkAction;
  };
  virtual void showAlert(const Alert& alert, std::function<void(int index)> done) = 0;
  // Asks before a password goes in the clear; answers at once (a modal question).
  virtual bool confirmClearText(const QString& host, qint64 port) = 0;

  // ---- Ways out ----
  virtual void showMainWindow() = 0;
  virtual void terminate() = 0;
};

}  // namespace skylark
