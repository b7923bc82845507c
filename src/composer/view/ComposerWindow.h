// One composer on screen: the header (Send, Save and Discard among its buttons) over the body, the window
// titled with the subject. Closing asks the controller, whose question is a window-modal alert
// answered through a callback; the window goes only once the controller says so.
#pragma once

#include <QFileDialog>
#include <QPointer>

#include <memory>

#include "composer/ComposerController.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KWindow.h"

class QPushButton;
class QSplitter;

namespace skylark {

class LightModel;
class ComposerAttachmentStrip;
class ComposerProposalBar;
class ComposerEditorPort;
class DocFieldsView;
class EditorToolbar;
class EditorWebView;
class KCodeView;
class MarkdownMode;
class SourceSheet;
class FindBar;

class ComposerWindow final : public KWindow {
  Q_OBJECT
 public:
  // Builds the window and its controller over `ports` (the window fills in the questions, the
  // title and the close), and starts loading the message for `type`. `body`, when given, is an
  // editor warmed beforehand (SpareEditor), taken as the window's body in place of a new one.
  ComposerWindow(ComposerController::Ports ports, qint64 type, const std::shared_ptr<LightModel>& message,
                 const QString& text, QWidget* parent = nullptr, EditorWebView* body = nullptr);
  ~ComposerWindow() override;

  const std::shared_ptr<ComposerController>& controller() const { return controller_; }
  DocFieldsView* header() const { return header_; }
  // The body editor as a view, and as the controller's port.
  QWidget* body() const { return body_; }
  ComposerEditorPort* editor() const { return editor_; }
  // The body's Markdown and HTML source modes, and their text beside the body.
  MarkdownMode* sourceModes() const { return modes_; }
  KCodeView* sourceView() const { return source_; }
  // The source sheet while it is open.
  SourceSheet* sourceSheet() const;
  // Discard, among the header's buttons.
  QWidget* discardButton() const;
  // The question being asked on this window, if any (tests answer it).
  KAlert* question() const { return question_; }
  // The attachments under the body.
  ComposerAttachmentStrip* attachmentStrip() const { return strip_; }
  // The files a link proposed to attach, above the attachments; null when it proposed none.
  ComposerProposalBar* proposalBar() const { return proposals_; }
  // Attach... : a panel on this window for files and folders; the chosen ones are attached.
  void openAttachPanel();
  // The attach panel while it is open (tests choose in it).
  QFileDialog* attachPanel() const { return attachPanel_; }
  // Attach as Link... : the same panel; the chosen files and folders are uploaded to the linked
  // server and their links written into the body.
  void openLinkPanel();
  QFileDialog* linkPanel() const { return linkPanel_; }
  // The cloud button shows the server linked now (none: hidden).
  void refreshLinkServices();
  // The folder the next attach panel opens in (empty: the home folder).
  static QString attachFolder();
  // The frame the user gave a composer and the attach folder, forgotten (a test starts afresh).
  static void forgetPlacesForTesting();

  // The composer commands of the menus (Send, Send and Archive, Save, Convert to Reply, Next
  // Sender), for the window that has the keyboard.
  void runCommand(qint64 tag);
  // Whether the command has something to act on now (Decrease Quote Level: a caret in a quote).
  bool canRun(qint64 tag) const;
  // The body's find bar (Find in Messages with this window in front).
  FindBar* findBar() const { return findBar_; }
  // The composer window the key being handled goes to, else the active window when it is a
  // composer; null otherwise.
  static ComposerWindow* active();
  // Brings forward the open composer whose saves made this local draft's row; false when none.
  static bool raiseWriting(const std::shared_ptr<LightModel>& draft);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ask(const AlertSpec& spec, std::function<void(int)> done);
  // The open panel of Attach... or of Attach as Link..., one of each at a time.
  void openFilePanel(bool asLinks);

  std::shared_ptr<ComposerController> controller_;
  DocFieldsView* header_ = nullptr;
  QWidget* body_ = nullptr;
  ComposerEditorPort* editor_ = nullptr;
  QSplitter* split_ = nullptr;
  KCodeView* source_ = nullptr;
  MarkdownMode* modes_ = nullptr;
  QPointer<QDialog> sheet_;
  ComposerAttachmentStrip* strip_ = nullptr;
  ComposerProposalBar* proposals_ = nullptr;
  EditorWebView* editorView_ = nullptr;
  EditorToolbar* toolbar_ = nullptr;
  FindBar* findBar_ = nullptr;
  QPointer<QFileDialog> attachPanel_;
  QPointer<QFileDialog> linkPanel_;
  QString linkService_;  // the service the open link panel's files go to
  QPointer<KAlert> question_;
  bool mayClose_ = false;
  bool closing_ = false;
  // Placed on the screen once, at its first showing; from then on its frame is the user's.
  bool placed_ = false, placing_ = false;
  // The order composers were placed in: the newest open one is where the next cascades from.
  quint64 order_ = 0;
  // A drag of files is over one of the window's widgets.
  bool dragInside_ = false;
  void place();
};

}  // namespace skylark
