#include "ui/reader/DocumentWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <utility>

#include "model/PrivateFolder.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KSourceView.h"
#include "platform/ui/KView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyTableView.h"
#include "ui/reader/BodyView.h"

namespace skylark {

namespace {
constexpr QRectF kMessageWindowRect(0, 0, 760, 720);
constexpr QRectF kSourceWindowRect(0, 0, 760, 640);

// The next message window's body view, made while the program waits for input after a window
// opened: a conversation's views and bars take longer to make than the window's first frame.
QPointer<BodyView>& spareBodyView() {
  static QPointer<BodyView> spare;
  return spare;
}

BodyView* takeBodyView(const QRectF& frame) {
  BodyView* view = std::exchange(spareBodyView(), nullptr).data();
  if (view && view->frame() == frame) return view;
  delete view;
  return new BodyView(frame);
}

void prepareBodyViewSoon(const QRectF& frame) {
  QTimer::singleShot(0, qApp, [frame] {
    QPointer<BodyView>& spare = spareBodyView();
    if (spare) return;
    spare = new BodyView(frame);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, spare.data(), &QObject::deleteLater);
  });
}
}  // namespace

MessageWindow::MessageWindow(LightModelPtr message, bool thread, std::shared_ptr<BodyLayoutController> controller,
                             QWidget* parent)
    : KWindow(kMessageWindowRect, parent), message_(std::move(message)), thread_(thread), controller_(std::move(controller)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("messageWindow"));
  setWindowTitle(message_ ? message_->subjectString() : QString());
  KView* content = contentView();
  const QRectF frame(0, 0, content->width(), content->height());
  view_ = takeBodyView(frame);
  view_->setObjectName(QStringLiteral("docReadView"));
  view_->setTopInset(0);
  view_->setShowsEmptyState(false);
  view_->setAutoresizingMask(18);
  content->addSubview(view_);
  view_->table()->installEventFilter(this);
  if (controller_) {
    view_->setController(controller_);
    if (message_) controller_->RefreshBodyTable({message_}, thread_, message_);
  }
  prepareBodyViewSoon(frame);
}

MessageWindow::~MessageWindow() {
  // The conversation's views go while their controller lives: its quick replies' sessions, which
  // the editors hold, end with it, and the members go before the child widgets would.
  delete view_;
  view_ = nullptr;
  // An opened file's parts live as long as its window.
  RemovePartsFolderOf(message_);
}

void MessageWindow::Closex() {
  QPointer<MessageWindow> self(this);
  QTimer::singleShot(200, this, [self] {
    if (self) self->close();
  });
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
  if (literalQuirks_ && watched == view_->table() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    Closex();
    return true;
  }
  return KWindow::eventFilter(watched, event);
}

QString SourceWindow::titleFor(const QString& subject) {
  return subject.isEmpty() ? QObject::tr("Message Source") : QObject::tr("Source of \u201c%1\u201d").arg(subject);
}

SourceWindow::SourceWindow(LightModelPtr message, Loader load, std::shared_ptr<DispatchQueue> background, QWidget* parent)
    : KWindow(kSourceWindowRect, parent), message_(std::move(message)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("sourceWindow"));
  setWindowTitle(titleFor(message_ ? message_->subjectString() : QString()));
  KView* content = contentView();
  view_ = new KSourceView(QRectF(0, 0, content->width(), content->height()));
  content->addSubview(view_);
  if (!message_ || !load) return;
  view_->setText(RawSource::kLoading);
  QPointer<SourceWindow> self(this);
  // The read may take long (tens of megabytes, or the server): a window closed meanwhile drops it.
  background->async([self, load = std::move(load)] {
    RawSource::Result result = load();
    MainQueue::shared()->async([self, result = std::move(result)] {
      if (self) self->showResult(result);
    });
  });
}

SourceWindow::~SourceWindow() = default;

void SourceWindow::showResult(const RawSource::Result& result) {
  state_ = result.state;
  if (result.state != RawSource::Result::State::Waiting) view_->setText(result.text);
  emit sourceShown();
}

void SourceWindow::Search() {
  raise();
  activateWindow();
  view_->Search();
}

}  // namespace skylark
