#include "composer/view/ComposerWindow.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include "composer/AttachmentController.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "composer/view/ComposerProposalBar.h"
#include "composer/view/DocFieldsView.h"
#include "ui/appearance/BlockBtn.h"
#include "composer/view/EditorFind.h"
#include "composer/view/EditorToolbar.h"
#include "composer/view/EditorWebView.h"
#include "composer/view/MarkdownMode.h"
#include "composer/view/SourceSheet.h"
#include "platform/ui/KCodeView.h"
#include "core/Localized.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KView.h"
#include "ui/reader/FindBar.h"

namespace skylark {

namespace {

const QRectF kComposerRect(0, 0, 720, 560);

// The open panel of Attach...: files and folders alike. The panel's own Open goes into a chosen
// folder; here it attaches the folder instead.
class AttachPanel final : public QFileDialog {
 public:
  explicit AttachPanel(QWidget* parent, bool asLinks = false)
      : QFileDialog(parent, asLinks ? L("Select one or more files to share as links") : L("Select one or more files to attach")) {
    setObjectName(asLinks ? QStringLiteral("composerLinkPanel") : QStringLiteral("composerAttachPanel"));
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setLabelText(QFileDialog::Accept, asLinks ? L("Share as Link") : L("Attach File"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
  }
  QStringList chosen;

  void accept() override {
    chosen = selectedFiles();
    if (std::any_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo(p).isDir(); })) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }
};

// Where the next Attach... panel opens: the folder files were last attached from.
QString& lastAttachFolder() {
  static QString folder;
  return folder;
}

// The frame the user last gave a composer (moved or resized), which the next one takes.
std::optional<QRect>& userFrame() {
  static std::optional<QRect> frame;
  return frame;
}

// How far a composer opened over another one stands off it.
constexpr int kCascade = 24;

// The rectangle moved (and shrunk where it must) to lie inside `area`.
QRect inside(QRect r, const QRect& area) {
  r.setWidth(std::min(r.width(), area.width()));
  r.setHeight(std::min(r.height(), area.height()));
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
  return r;
}

KAlert::Style styleOf(AlertSpec::Style style) {
  switch (style) {
    case AlertSpec::Style::Informational: return KAlert::Style::informational;
    case AlertSpec::Style::Critical: return KAlert::Style::critical;
    case AlertSpec::Style::Warning: break;
  }
  return KAlert::Style::warning;
}

}  // namespace

ComposerWindow::ComposerWindow(ComposerController::Ports ports, qint64 type, const std::shared_ptr<LightModel>& message,
                               const QString& text, QWidget* parent, EditorWebView* body)
    : KWindow(kComposerRect, parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("composerWindow"));
  QPointer<ComposerWindow> self(this);
  ports.ask = [self](const AlertSpec& spec, std::function<void(int)> done) {
    if (self) self->ask(spec, std::move(done));
    else done(-1);
  };
  ports.title = [self](const QString& name) {
    if (self) self->setWindowTitle(name);
  };
  ports.close = [self] {
    if (self) self->close();
  };
  // Its timers and signal links belong to the main thread, but the last holder may be a task that
  // ends on a worker (a send or a save running when the window closed): the delete comes here.
  const std::shared_ptr<MailWebProfile> web = ports.web;
  controller_ = std::shared_ptr<ComposerController>(new ComposerController(std::move(ports)), [](ComposerController* c) {
    if (MainQueue::isMainThread()) delete c;
    else MainQueue::shared()->async([c] { delete c; });
  });
  setWindowTitle(ComposerController::nameFor({}, type));

  auto* page = new QWidget(contentView());
  page->setObjectName(QStringLiteral("composerPage"));
  auto* layout = new QVBoxLayout(page);
  header_ = new DocFieldsView(page);
  // Its buttons run the menus' commands, so a button and its menu item never differ.
  QPointer<ComposerWindow> window(this);
  header_->setCommands([window](qint64 tag) {
    if (window) window->runCommand(tag);
  });
  // The body: the rich editor under its toolbar. Shift+Tab in it goes back to the subject.
  EditorWebView* editor = body ? body : new EditorWebView(web, page);
  if (body) body->setParent(page);
  // With no editor warmed beforehand, this one's page and renderer start now, while the message
  // is prepared off the main thread: its first document then comes on a running page.
  else editor->warm(true);
  auto* toolbar = new EditorToolbar(editor, 20, page);
  connect(editor, &EditorWebView::backtabbed, this, [this] { header_->subject()->setFocus(Qt::BacktabFocusReason); });
  body_ = editor;
  editor_ = editor;
  // The source modes' text on the left of the body, collapsed outside them.
  split_ = new QSplitter(Qt::Horizontal, page);
  split_->setObjectName(QStringLiteral("composerBodySplit"));
  split_->setHandleWidth(1);
  source_ = new KCodeView(split_);
  split_->addWidget(source_);
  split_->addWidget(editor);
  modes_ = new MarkdownMode(editor, source_, split_, nullptr, this);
  toolbar->addSourceModes(modes_);
  // The body's context menu opens the source sheet: the Markdown text in Markdown mode, else the HTML.
  QPointer<EditorWebView> bodyView(editor);
  editor->setContextMenuAdditions([this, bodyView](QMenu* menu) {
    menu->addSeparator();
    const bool markdown = modes_->markdownOn();
    QAction* item = menu->addAction(markdown ? L("Edit Markdown Source…") : L("Edit HTML Source…"));
    item->setObjectName(QStringLiteral("editSource"));
    connect(item, &QAction::triggered, this, [this, bodyView, markdown] {
      if (!bodyView || sheet_) return;
      auto* sheet = new SourceSheet(markdown ? SourceSheet::Kind::Markdown : SourceSheet::Kind::Html, bodyView, modes_, this);
      sheet_ = sheet;
      sheet->show();
      sheet->start();
    });
  });
  editorView_ = editor;
  toolbar_ = toolbar;
  layout->addWidget(header_);
  layout->addWidget(toolbar);
  layout->addWidget(split_, 1);
  // Files a link proposed: attached only when the user says so, row by row.
  if (const DetailPtr ext = message ? message->_realExt() : nullptr) {
    const QList<ProposedFile> proposed = ext->proposedFiles.get();
    if (!proposed.isEmpty()) {
      const std::weak_ptr<ComposerController> weak = controller_;
      proposals_ = new ComposerProposalBar(proposed, [weak](const QString& path) {
        if (const auto c = weak.lock()) c->attachFiles({path});
      }, page);
      layout->addWidget(proposals_);
    }
  }
  strip_ = new ComposerAttachmentStrip(controller_->attachments(), page);
  // Shown while files are attached or dragged over the window; no band of its own otherwise.
  const auto fitStrip = [this](double h) {
    strip_->setFixedHeight(int(h));
    strip_->setVisible(h > 0);
  };
  fitStrip(strip_->wantedHeight());
  connect(strip_, &ComposerAttachmentStrip::heightWanted, strip_, fitStrip);
  // A drag over any of its widgets reaches the window (and its filter), which opens the strip.
  setAcceptDrops(true);
  qApp->installEventFilter(this);
  layout->addWidget(strip_);
  setTabOrder(header_->subject(), body_);
  page->setGeometry(0, 0, int(kComposerRect.width()), int(kComposerRect.height()));
  connect(this, &KWindow::didResize, page, [this, page] { page->setGeometry(contentView()->rect()); });

  // Find in Messages with this window in front: a bar over the body's top, searching its text.
  findBar_ = new FindBar(QRectF(0, 0, kComposerRect.width(), 45), {}, page);
  findBar_->setObjectName(QStringLiteral("composerFindBar"));
  findBar_->setBody(FindBar::Composer);
  QPointer<ComposerWindow> front(this);
  findBar_->setTextTarget(editor->find(), [front] { return front && ComposerWindow::active() == front; });
  const auto placeFindBar = [this] {
    findBar_->setFrame(QRectF(body_->x(), body_->y(), body_->width(), 45));
    findBar_->raise();
  };
  connect(editor->find(), &EditorFind::viewResized, findBar_, placeFindBar);

  controller_->attach(header_, editor_);
  header_->setPendingLinks([weak = std::weak_ptr<ComposerController>(controller_)] {
    const auto c = weak.lock();
    return c ? c->pendingLinkNames() : QStringList{};
  });
  refreshLinkServices();
  controller_->load(type, message, text);
}

SourceSheet* ComposerWindow::sourceSheet() const { return static_cast<SourceSheet*>(sheet_.data()); }

ComposerWindow::~ComposerWindow() {
  // The controller may outlive the window (a save still on its way): it must not reach the fields.
  controller_->attach(nullptr, nullptr);
}

ComposerWindow* ComposerWindow::active() {
  // The window of the key's receiver: a window that cannot be raised (another one stays active)
  // still gets the keys typed into it.
  if (QObject* receiver = KEventMonitor::keyReceiver())
    if (auto* widget = qobject_cast<QWidget*>(receiver)) return qobject_cast<ComposerWindow*>(widget->window());
  return qobject_cast<ComposerWindow*>(QApplication::activeWindow());
}

bool ComposerWindow::raiseWriting(const std::shared_ptr<LightModel>& draft) {
  if (!draft || !draft->isLocal() || draft->rowid() <= 0) return false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<ComposerWindow*>(w);
    if (!window || !window->isVisible() || window->controller()->closed()) continue;
    if (window->controller()->draftRowid() != draft->rowid()) continue;
    window->raise();
    window->activateWindow();
    return true;
  }
  return false;
}

namespace {

// The composer's own keys: Ctrl+Return and Ctrl+Enter send, Ctrl+Shift+D sends, Ctrl+S saves.
// 12 and 120 are the menus' Send and Save Draft; 0 for any other key.
qint64 composerKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  if (mods == Qt::ControlModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) return 12;
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_D) return 12;
  if (mods == Qt::ControlModifier && key == Qt::Key_S) return 120;
  return 0;
}

}  // namespace

bool ComposerWindow::event(QEvent* event) {
  // The keys belong to the composer they are typed into, whichever window is active: no
  // application shortcut takes them on their way.
  if (event->type() == QEvent::ShortcutOverride && composerKey(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  // A server linked or unlinked while the window was behind shows on its cloud button.
  if (event->type() == QEvent::WindowActivate && controller_ && header_) refreshLinkServices();
  return KWindow::event(event);
}

void ComposerWindow::keyPressEvent(QKeyEvent* event) {
  // A field that leaves the key alone hands it on to its window.
  if (const qint64 tag = composerKey(event)) {
    event->accept();
    runCommand(tag);
    return;
  }
  KWindow::keyPressEvent(event);
}

void ComposerWindow::runCommand(qint64 tag) {
  switch (tag) {
    case 12: return controller_->sendMail(false);
    case 112: return controller_->sendMail(true);
    case 120: return controller_->SaveDraft([](Error) {});
    case 3002: return controller_->toggleReplyAll();
    case 3001: controller_->makePlainText(); return;
    case 3003: return controller_->nextSender();
    case 3004: return controller_->nextSignature();
    case 20: return openAttachPanel();
    case DocFieldsView::kAttachLinkCommand: return openLinkPanel();
    case DocFieldsView::kStopLinkCommand: controller_->stopLink(header_->chosenStopLink()); return;
    case DocFieldsView::kDiscardCommand: return controller_->discard();
    // The body's formatting commands of the menus, each one undoable step in the editor.
    case 200: return toolbar_->askForLink();
    case 1451: return editorView_->runQuote(EditorWebView::QuoteCommand::QuoteSelection);
    case 12001: return editorView_->runQuote(EditorWebView::QuoteCommand::IncreaseQuote);
    case 12002: return editorView_->runQuote(EditorWebView::QuoteCommand::DecreaseQuote);
    case 12003: return editorView_->run(EditorWebView::Command::Indent);
    case 12004: return editorView_->run(EditorWebView::Command::Outdent);
    default: return;
  }
}

bool ComposerWindow::canRun(qint64 tag) const {
  // The body's commands need the rich body; a quote level less needs a quote at the caret.
  const bool body = editorView_ && editorView_->ready() && !editorView_->textOnly();
  switch (tag) {
    case 200: case 1451: case 12001: case 12003: case 12004: return body;
    case 12002: return body && editorView_->caretInQuote();
    case DocFieldsView::kAttachLinkCommand: return !controller_->linkServiceName().isEmpty();
    default: return true;
  }
}

void ComposerWindow::openAttachPanel() { openFilePanel(false); }

void ComposerWindow::openLinkPanel() {
  // Through the service picked in the cloud button's menu; File > Attach as Link... takes the first.
  const QString service = header_->chosenLinkService();
  refreshLinkServices();
  const QStringList names = controller_->linkServiceNames();
  if (names.isEmpty()) return;
  linkService_ = names.contains(service) ? service : names.first();
  openFilePanel(true);
}

void ComposerWindow::openFilePanel(bool asLinks) {
  QPointer<QFileDialog>& open = asLinks ? linkPanel_ : attachPanel_;
  if (open) {
    open->raise();
    return;
  }
  const QString service = asLinks ? linkService_ : QString();
  auto* panel = new AttachPanel(this, asLinks);
  // In the folder files were last attached from, else the home folder: never the program's own.
  const QString from = lastAttachFolder();
  panel->setDirectory(!from.isEmpty() && QFileInfo(from).isDir() ? from : QDir::homePath());
  open = panel;
  std::weak_ptr<ComposerController> weak = controller_;
  connect(panel, &QDialog::accepted, this, [panel, weak, asLinks, service] {
    // The panel's own choice when it closed by itself (files only), else what Open had chosen.
    const QStringList files = panel->selectedFiles();
    const QStringList paths = panel->chosen.isEmpty() ? files : panel->chosen;
    if (!paths.isEmpty()) lastAttachFolder() = QFileInfo(paths.first()).absolutePath();
    const auto controller = weak.lock();
    if (!controller) return;
    if (asLinks) controller->shareAsLinks(paths, service);
    else controller->attachFiles(paths);
  });
  panel->open();
}

void ComposerWindow::refreshLinkServices() { header_->setLinkServices(controller_->linkServiceNames()); }

void ComposerWindow::ask(const AlertSpec& spec, std::function<void(int)> done) {
  auto* alert = new KAlert(this);
  alert->setMessageText(spec.messageText);
  alert->setInformativeText(spec.informativeText);
  alert->setAlertStyle(styleOf(spec.style));
  for (const QString& title : spec.buttons) alert->addButtonWithTitle(title);
  if (spec.buttons.size() == 3) {
    // The third answer of the close question (Discard) is also Ctrl+D.
    auto* third = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), alert);
    connect(third, &QShortcut::activated, alert, [alert] { alert->pressButton(2); });
  }
  question_ = alert;
  alert->beginSheet(this, [alert, done = std::move(done)](int code) {
    alert->deleteLater();
    done(code - KAlert::kFirstButtonReturn);
  });
}

QWidget* ComposerWindow::discardButton() const { return header_->discardButton(); }

QString ComposerWindow::attachFolder() { return lastAttachFolder(); }

void ComposerWindow::forgetPlacesForTesting() {
  userFrame().reset();
  lastAttachFolder().clear();
}

bool ComposerWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
    return KWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return KWindow::eventFilter(watched, event);
  if (type == QEvent::DragEnter || type == QEvent::DragMove) {
    const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
    if (data && data->hasUrls()) {
      dragInside_ = true;
      strip_->setDragOver(true);
    }
  } else {
    // A drag going from one of the window's widgets to the next leaves one before it enters the
    // other: the strip closes only when no widget of the window took it up again.
    dragInside_ = false;
    QPointer<ComposerWindow> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && !self->dragInside_) self->strip_->setDragOver(false);
    });
  }
  return KWindow::eventFilter(watched, event);
}

namespace {

QStringList localFiles(const QMimeData* data) {
  QStringList paths;
  if (data)
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

// Files dragged over the window's other widgets are taken by the window: the strip is open by
// then, and a drop anywhere off the body attaches them as a drop on the strip does.
void ComposerWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (localFiles(event->mimeData()).isEmpty()) return event->ignore();
  event->acceptProposedAction();
}

void ComposerWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (localFiles(event->mimeData()).isEmpty()) return event->ignore();
  event->acceptProposedAction();
}

void ComposerWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = localFiles(event->mimeData());
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  // Dropped on the cloud button: shared as links, as they are.
  const KButton* link = header_->linkButton();
  if (link->isVisible() && link->rect().contains(link->mapFrom(this, event->position().toPoint()))) {
    controller_->shareAsLinks(paths);
    return;
  }
  controller_->attachFiles(paths);
}

void ComposerWindow::showEvent(QShowEvent* event) {
  if (!placed_) place();
  KWindow::showEvent(event);
}

void ComposerWindow::place() {
  placed_ = true;
  // Over the window the command came from, on its screen; cascaded from the newest composer open.
  QWidget* anchor = nullptr;
  QWidget* newest = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || !w->isVisible()) continue;
    if (auto* other = qobject_cast<ComposerWindow*>(w)) {
      if (!other->controller()->closed() && (!newest || other->order_ > static_cast<ComposerWindow*>(newest)->order_)) newest = other;
    } else if (!anchor && !w->windowFlags().testFlag(Qt::Popup) && !w->windowFlags().testFlag(Qt::ToolTip) &&
               (w->windowType() == Qt::Window)) {
      anchor = w;
    }
  }
  if (QWidget* active = QApplication::activeWindow(); active && active != this && !qobject_cast<ComposerWindow*>(active))
    anchor = active;
  static quint64 opened = 0;
  order_ = ++opened;
  QScreen* screen = anchor ? anchor->screen() : (newest ? newest->screen() : QGuiApplication::primaryScreen());
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  // Places are the frame's (as move() takes them): the title bar and borders stay on the screen too.
  const QSize chrome = frameGeometry().size() - size();
  QRect frame(QPoint(0, 0), (userFrame() ? userFrame()->size() : size()) + chrome);
  if (newest) {
    frame.moveTopLeft(newest->pos() + QPoint(kCascade, kCascade));
    // A cascade that would leave the screen starts again at its top left.
    if (frame.right() > area.right() || frame.bottom() > area.bottom()) frame.moveTopLeft(area.topLeft() + QPoint(kCascade, kCascade));
  } else if (userFrame()) {
    frame.moveTopLeft(userFrame()->topLeft());
  } else if (anchor) {
    frame.moveCenter(anchor->frameGeometry().center());
  } else {
    frame.moveCenter(area.center());
  }
  frame = inside(frame, area);
  placing_ = true;
  resize(frame.size() - chrome);
  move(frame.topLeft());
  placing_ = false;
}

void ComposerWindow::moveEvent(QMoveEvent* event) {
  KWindow::moveEvent(event);
  if (placed_ && !placing_ && isVisible()) userFrame() = QRect(pos(), size());
}

void ComposerWindow::resizeEvent(QResizeEvent* event) {
  KWindow::resizeEvent(event);
  if (placed_ && !placing_ && isVisible()) userFrame() = QRect(pos(), size());
}

void ComposerWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_) {
    event->accept();
    return;
  }
  event->ignore();
  if (closing_) return;
  closing_ = true;
  // The controller answers at once when nothing must be asked or saved: the close goes ahead in
  // this event. A later answer (a question, a save) closes the window again once it comes.
  auto inside = std::make_shared<bool>(true);
  auto atOnce = std::make_shared<std::optional<bool>>();
  QPointer<ComposerWindow> self(this);
  controller_->requestClose([self, inside, atOnce](bool close) {
    if (*inside) {
      *atOnce = close;
      return;
    }
    if (!self) return;
    self->closing_ = false;
    if (!close) return;
    self->mayClose_ = true;
    self->close();
  });
  *inside = false;
  if (!atOnce->has_value()) return;
  closing_ = false;
  if (**atOnce) {
    mayClose_ = true;
    event->accept();
  }
}

}  // namespace skylark
