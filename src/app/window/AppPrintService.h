// Printing a message from the menus. The message's texts and display HTML are gathered off the
// main thread; back on it the controller is told the message is ready to print, the system's
// print dialog asks where it goes (a printer, or a PDF file), and the off-screen print view lays
// it out and prints it. One print at a time; a second one asked for meanwhile, a cancelled
// dialog or a failed job are told, never dropped unseen. Main thread, but for the gathering.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/PrintPort.h"
#include "platform/web/PolicyPage.h"  // the print view holds its page
#include "ui/reader/PrintView.h"

class QPrinter;

namespace skylark {

class AppPrintService final : public PrintPort, public std::enable_shared_from_this<AppPrintService> {
 public:
  struct Hooks {
    // The controller's hand-over once the content is gathered (its PrintMessageView), on the
    // main thread; it calls runPrint in turn.
    std::function<void(const std::shared_ptr<void>& job, const QString& title)> printMessageView;
    // Whether the message's remote content may load: the reading pane's own decision for it.
    std::function<bool(const std::shared_ptr<LightModel>&, const QString& senderMail)> remoteAllowed;
    // Asks where the job goes and calls `chosen` with true once the printer is set up, false when
    // the user cancelled. Unset: the system's print dialog over the main window.
    std::function<void(QPrinter& printer, const QString& title, std::function<void(bool)> chosen)> choosePrinter;
    // Tells the user why a print did not happen.
    std::function<void(const QString& text, const QString& detail)> alert;
    // Tells that a print went through (tests, the status line).
    std::function<void()> printed;
  };

  // The print pages are of `web`'s profile.
  static std::shared_ptr<AppPrintService> create(Hooks hooks, std::shared_ptr<MailWebProfile> web);
  ~AppPrintService() override;

  void Populate(const std::shared_ptr<LightModel>& message) override;
  // The page set-up is the print view's own (A4, no margins, the print style at 70 %).
  void runPrint(const std::shared_ptr<void>& job, const PrintSettings& settings, const QString& jobTitle) override;

  // What the print page is made of, gathered from the message (reads its stored body).
  static PrintView::Message gather(const std::shared_ptr<LightModel>& message, bool remoteAllowed);
  bool busy() const { return busy_; }

 private:
  AppPrintService(Hooks hooks, std::shared_ptr<MailWebProfile> web);
  void choose(const std::shared_ptr<void>& job, const QString& title);
  void start(const std::shared_ptr<void>& job);
  void finish(bool ok, const QString& error);

  Hooks hooks_;
  std::shared_ptr<MailWebProfile> web_;
  std::unique_ptr<PrintView> view_;
  std::unique_ptr<QPrinter> printer_;
  bool busy_ = false;  // from Populate until the job ended
};

}  // namespace skylark
