// Recording fakes of the controller's ports (focus, windows, dialogs, desktop, sounds): each
// call appends a line to a shared log; answers come from public fields a test sets.
#pragma once

#include <QList>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>

#include "app/logic/ConversationSeam.h"
#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/logic/FocusProvider.h"
#include "app/logic/WindowService.h"

namespace skylark::testing {

// One log for every fake of a test, so the order across ports shows; any thread.
class PortLog {
 public:
  void add(const QString& line) {
    // The fakes may be called from several threads, so each access to the list takes the lock.
    std::lock_guard lock(mutex_);
    lines_.append(line);
  }
  QStringList lines() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so a test can walk the result while other threads
    // go on adding lines.
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // Mutable because lines() is const and still has to lock it.
  mutable std::mutex mutex_;
  QStringList lines_;
};

// Unlike the other fakes here it holds no log: its answers are the public fields as they stand at
// the moment of the call, and asking leaves no trace.
class FakeFocusProvider : public FocusProvider {
 public:
  int windowKind = kWindowMain;
  int pane = kPaneMessageList;
  Table table = Table::MessageList;
  QList<std::shared_ptr<LightModel>> listSelection, listSelectionThreaded, conversationSelection, readerSelection;
  std::optional<DocumentInfo> document;
  std::shared_ptr<ConversationRows> readerRows;

  int keyWindowKind() const override { return windowKind; }
  int paneCode() const override { return pane; }
  Table focusedTable() const override { return table; }
  QList<std::shared_ptr<LightModel>> selectedMessages(Table which, bool threaded) const override {
    switch (which) {
      // Only the message list tells threaded from unthreaded; the other two tables ignore the
      // flag.
      case Table::MessageList: return threaded ? listSelectionThreaded : listSelection;
      case Table::Conversation: return conversationSelection;
      case Table::Reader: return readerSelection;
    }
    return {};
  }
  std::optional<DocumentInfo> keyDocument() const override { return document; }
  std::shared_ptr<ConversationRows> keyReaderRows() const override { return readerRows; }
};

class FakeWindowService : public WindowService {
 public:
  // The default argument makes a new log for each fake. To see the order of calls across ports,
  // pass one shared pointer to all of them.
  explicit FakeWindowService(std::shared_ptr<PortLog> log = std::make_shared<PortLog>()) : log(std::move(log)) {}
  std::shared_ptr<PortLog> log;
  bool hidden = false;
  Error openError;  // returned by openDocument when not ok
  // openDocument appends here and closeDocument removes; a test can also fill it beforehand.
  QList<DocumentInfo> open;

  void InitializeViews() override { log->add(QStringLiteral("views")); }
  void showMainWindow() override { log->add(QStringLiteral("showMain")); }
  void hideMainWindow() override { log->add(QStringLiteral("hideMain")); }
  void raiseMainWindow() override { log->add(QStringLiteral("raiseMain")); }
  // Showing or hiding the main window only logs; this answer changes only when the test sets the
  // field.
  bool applicationHidden() const override { return hidden; }
  Error openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) override {
    // Logged before the error check, so a refused open still shows in the log, but it uses up no
    // id, adds no document and leaves *id untouched.
    log->add(QStringLiteral("open ") + typeId);
    if (!openError.ok()) return openError;
    // Ids count up from 1 and are not reused: open two, close 2, and the next one opened gets 3.
    DocumentInfo info{nextId_++, typeId, payload.message, payload.thread};
    open.append(info);
    if (id) *id = info.id;
    return {};
  }
  QList<DocumentInfo> documents() const override { return open; }
  void raiseDocument(quint64 id) override { log->add(QStringLiteral("raise %1").arg(id)); }
  void closeDocument(quint64 id) override {
    log->add(QStringLiteral("close %1").arg(id));
    // remove_if moves the kept documents forward and erase cuts the rest: ids 1, 2, 3 with 2
    // closed leave 1, 3. An unknown id is logged and changes nothing.
    open.erase(std::remove_if(open.begin(), open.end(), [id](const DocumentInfo& d) { return d.id == id; }), open.end());
  }
  void searchDocument(quint64 id) override { log->add(QStringLiteral("search %1").arg(id)); }

 private:
  quint64 nextId_ = 1;
};

class FakeDialogs : public Dialogs {
 public:
  explicit FakeDialogs(std::shared_ptr<PortLog> log = std::make_shared<PortLog>()) : log(std::move(log)) {}
  std::shared_ptr<PortLog> log;
  std::deque<int> answers;  // button indexes for alerts and sheets, in turn; 0 when empty
  QString folderAnswer, saveAnswer;
  QStringList openAnswer;
  // Filled by both runAlert and beginSheet, in call order; the log line tells which one it was.
  QList<AlertSpec> alerts;
  QList<AlertRequest> errors;
  QList<PanelRequest> panels;

  void runModal(const AlertRequest& request) override {
    log->add(QStringLiteral("error ") + request.messageText);
    errors.append(request);
  }
  int runAlert(const AlertSpec& alert) override {
    log->add(QStringLiteral("alert ") + alert.messageText);
    alerts.append(alert);
    return next();
  }
  void beginSheet(const AlertSpec& alert, const WindowRef&, std::function<void(int)> done) override {
    log->add(QStringLiteral("sheet ") + alert.messageText);
    alerts.append(alert);
    // The callback runs before beginSheet returns, and its answer is already taken from the queue,
    // so an alert raised inside it gets the following one. With no callback, no answer is used up.
    if (done) done(next());
  }
  QString chooseFolder(const QString& title, const QString&) override {
    log->add(QStringLiteral("chooseFolder ") + title);
    return folderAnswer;
  }
  QString saveFile(const QString& title, const QString&) override {
    log->add(QStringLiteral("saveFile ") + title);
    return saveAnswer;
  }
  QStringList openFiles(const QString& title, const QString&, bool) override {
    log->add(QStringLiteral("openFiles ") + title);
    return openAnswer;
  }
  PanelId runModalPanel(const PanelRequest& panel, bool borderless, const QString& title) override {
    log->add(QStringLiteral("modalPanel %1 %2 %3").arg(int(panel.kind)).arg(borderless).arg(title));
    panels.append(panel);
    // Returns at once instead of waiting for the panel to end. Modal panels and sheets draw on one
    // counter, so their ids never collide.
    return ++lastPanel_;
  }
  PanelId beginSheetPanel(const PanelRequest& panel, const WindowRef* window) override {
    // The window is only tested for null: the line ends in 1 when one was given, otherwise 0.
    log->add(QStringLiteral("sheetPanel %1 %2").arg(int(panel.kind)).arg(window != nullptr));
    panels.append(panel);
    return ++lastPanel_;
  }
  void endModalPanel(PanelId panel) override { log->add(QStringLiteral("endModal %1").arg(panel)); }
  void endSheetPanel(PanelId panel) override { log->add(QStringLiteral("endSheet %1").arg(panel)); }

 private:
  int next() {
    // With answers 2, 1 the calls get 2, 1, then 0 for every later one, so a queue that is too
    // short looks like the first button being pressed.
    if (answers.empty()) return 0;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  // Incremented before use, so the first panel gets 1 and 0 is never handed out.
  PanelId lastPanel_ = 0;
};

class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(std::shared_ptr<PortLog> log = std::make_shared<PortLog>()) : log(std::move(log)) {}
  std::shared_ptr<PortLog> log;
  // One switch for openUrl, openFile, preview and reveal; on false the call is still logged.
  bool succeed = true;
  QString clipboard;
  QStringList families{QStringLiteral("Liberation Sans")};

  bool openUrl(const QUrl& url, bool background) override {
    log->add(QStringLiteral("openUrl %1 %2").arg(url.toString()).arg(background));
    return succeed;
  }
  bool openFile(const QString& path) override {
    log->add(QStringLiteral("openFile ") + path);
    return succeed;
  }
  bool preview(const QStringList& paths) override {
    log->add(QStringLiteral("preview ") + paths.join(u','));
    return succeed;
  }
  bool reveal(const QStringList& paths) override {
    log->add(QStringLiteral("reveal ") + paths.join(u','));
    return succeed;
  }
  void closeNotification(const QString& identifier) override { log->add(QStringLiteral("closeNotification ") + identifier); }
  QString clipboardText() const override { return clipboard; }
  void setClipboardText(const QString& text) override {
    // Text set through this call is logged and can be read back; a test that assigns the field
    // directly leaves no line.
    log->add(QStringLiteral("clipboard ") + text);
    clipboard = text;
  }
  QStringList fontFamilies() const override { return families; }
};

class FakeSoundPlayer : public SoundPlayer {
 public:
  explicit FakeSoundPlayer(std::shared_ptr<PortLog> log = std::make_shared<PortLog>()) : log(std::move(log)) {}
  std::shared_ptr<PortLog> log;
  void playSound(const QString& name, std::optional<double> volume) override {
    // The test is whether a volume was given, not its value: 0.5 logs "sound ding 0.5", 0.0 logs
    // "sound ding 0", and none logs "sound ding".
    log->add(volume ? QStringLiteral("sound %1 %2").arg(name).arg(*volume) : QStringLiteral("sound ") + name);
  }
};

}  // namespace skylark::testing
