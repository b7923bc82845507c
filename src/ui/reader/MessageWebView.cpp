// The load pipeline: plug-ins and the zoom rule, the pre-pass, a token and a fresh page; then the
// page script's height and the main frame's end make the end of the load.
#include "ui/reader/MessageWebView.h"

#include "platform/web/FindEngine.h"
#include "platform/web/PageDetectors.h"

#include "platform/ui/KMenu.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KMenuItem.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePageBridge.h"
#include "platform/web/MessageUrl.h"
#include "platform/web/PolicyInterceptor.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebDom.h"
#include "platform/web/WebPageFactory.h"
#include "ui/reader/RemoteImageDecision.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QKeyEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace skylark {

MessageWebView::MessageWebView(const QRectF& frame, Ports ports, QWidget* parent)
    : KView(frame, parent), ports_(std::move(ports)) {
  setAcceptDrops(false);
  view_ = new QWebEngineView(this);
  view_->setAcceptDrops(false);  // nothing can be dropped onto a message
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &MessageWebView::showContextMenu);
  // A new zoom factor renders the message again (posted from any thread).
  KNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ZOOMArrived"), [this](const Notification&) { zoomwebview(); });
  relayoutTimer_.setSingleShot(true);
  connect(&relayoutTimer_, &QTimer::timeout, this, [this] { ResizeWebView(pendingHeight_); });
  view_->setGeometry(QRect(QPoint(0, 0), frame.size().toSize()));
  // The engine draws and takes input in a widget of its own inside the view, made (and made
  // again after a renderer's end) when a page comes: each one's wheel turns are looked at first.
  view_->installEventFilter(this);
  for (QObject* child : view_->children())
    if (child->isWidgetType()) child->installEventFilter(this);
  // Focus into the page (a click, a Tab) selects the message's row, without scrolling or
  // extending the selection.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && (now == view_ || view_->isAncestorOf(now)) && ports_.host && row_ >= 0) ports_.host->selectRow(row_);
  });
}

MessageWebView::~MessageWebView() { dropPage(); }

ReaderSettings MessageWebView::settings() const { return ports_.settings ? ports_.settings() : ReaderSettings{}; }

void MessageWebView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  if (view_) view_->setGeometry(QRect(QPoint(0, 0), bounds().size().toSize()));
}

bool MessageWebView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) child->installEventFilter(this);
    }
    return KView::eventFilter(watched, event);
  }
  if (event->type() == QEvent::Wheel && scrollPane(*static_cast<QWheelEvent*>(event))) return true;
  if (event->type() == QEvent::KeyPress && scrollPaneByKey(*static_cast<QKeyEvent*>(event))) return true;
  return KView::eventFilter(watched, event);
}

KScrollView* MessageWebView::enclosingPane() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* pane = dynamic_cast<KScrollView*>(w)) return pane;
  return nullptr;
}

bool MessageWebView::scrollPane(const QWheelEvent& event) {
  const QPoint angle = event.angleDelta(), pixels = event.pixelDelta();
  const bool vertical = std::abs(angle.y()) >= std::abs(angle.x()) && std::abs(pixels.y()) >= std::abs(pixels.x()) &&
                        (angle.y() != 0 || pixels.y() != 0 || event.phase() != Qt::NoScrollPhase);
  if (!vertical || (event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) return false;
  KScrollView* pane = enclosingPane();
  if (!pane) return false;
  // Vertical only: the sideways part of a diagonal trackpad swipe would move the whole pane.
  QWheelEvent forwarded(pane->mapFromGlobal(event.globalPosition()), event.globalPosition(), QPoint(0, pixels.y()),
                        QPoint(0, angle.y()), event.buttons(), event.modifiers(), event.phase(), event.inverted(),
                        event.source(), event.pointingDevice());
  QCoreApplication::sendEvent(pane, &forwarded);
  return true;
}

bool MessageWebView::scrollPaneByKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const bool shift = mods == Qt::ShiftModifier;
  if (mods != Qt::NoModifier && !(shift && event.key() == Qt::Key_Space)) return false;
  KScrollView* pane = enclosingPane();
  KClipView* clip = pane ? pane->contentView() : nullptr;
  if (!clip) return false;
  constexpr double kLine = 40;
  const QRectF visible = clip->documentVisibleRect();
  const double page = std::max(kLine, visible.height() - kLine);
  double by = 0;
  switch (event.key()) {
    case Qt::Key_Down: by = kLine; break;
    case Qt::Key_Up: by = -kLine; break;
    case Qt::Key_PageDown: by = page; break;
    case Qt::Key_PageUp: by = -page; break;
    case Qt::Key_Space: by = shift ? -page : page; break;
    default: return false;
  }
  clip->scrollToPoint(QPointF(visible.x(), visible.y() + by));
  return true;
}

void MessageWebView::LoadContentDirectly(const ShownMessage& message, qint64 row) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, message, row] { LoadContentDirectly(message, row); });
    return;
  }
  if (!message.sameMessage(message_)) crashes_ = 0;
  message_ = message;
  row_ = row;
  LoadContentDirectlyMsg();
}

void MessageWebView::zoomwebview() {
  QMetaObject::invokeMethod(this, [this] { LoadContentDirectlyMsg(); });
}

QString MessageWebView::zoomRule(float zoom) {
  // The stored single-precision factor, truncated: 2.3 is 2.2999999523 and gives 229.
  const auto percent = qint64(std::trunc(double(zoom) * 100.0));
  return QStringLiteral("<style> body{zoom: %1%;}</style>").arg(percent);
}

QString MessageWebView::renderedHtml(const MessageDisplayContent& content) const {
  return zoomRule(settings().zoom) + content.html;
}

void MessageWebView::askRenderPlugins(const QString& nonce, bool remote) {
  RenderPluginPort* plugins = ports_.plugins;
  if (!plugins || !plugins->rendersMessages()) return;
  // The answer counts only for the document it was asked for: a later load, a cleared page or
  // another message makes it late, and it is dropped.
  plugins->render(content_.html, zoomRule(settings().zoom), message_,
                  [self = QPointer<MessageWebView>(this), gen = generation_, shown = message_, nonce,
                   remote](std::optional<QString> html) {
                    if (!self || !html || self->generation_ != gen || !self->message_.sameMessage(shown)) return;
                    self->pendingNonce_ = nonce;
                    self->pluginRendered_ = true;
                    self->loadHtml(*html, remote);
                  });
}

void MessageWebView::LoadContentDirectlyMsg() {
  // Not shown in full: what the view shows stays.
  if (!message_.showingFull || !ports_.content) return;
  const QString nonce = MessagePagePolicy::randomToken();
  auto content = ports_.content->displayContent(message_, nonce);
  if (!content) {
    fprintf(stderr, "[***ERROR***] LoadContentDirectly no content for %lld/%lld\n", message_.account, message_.row);
    return;
  }
  content_ = std::move(*content);
  plainForm_ = false;
  const ShownMessage& m = message_;
  const ReaderSettings s = settings();
  RemoteImageInputs in;
  in.autoLoadImage = s.autoLoadImage;
  in.spamFolderSelected = ports_.host && ports_.host->spamFolderSelected();
  in.messageInSpam = m.inSpamFolder;
  readPermissions(in, ports_.permissions, m);
  generation_++;
  pluginRendered_ = false;
  const QString html = renderedHtml(content_);
  const bool remote = remoteContentAllowed(in);
  // The display HTML's internal links carry this nonce: the page gets the same one.
  pendingNonce_ = nonce;
  loadHtml(html, remote);
  askRenderPlugins(nonce, remote);
}

void MessageWebView::disconnectPage() {
  // Every helper of the page (bridge, interceptor, detectors, find), not the page alone: they
  // answer while the page is destroyed, which may be inside this view's own destruction.
  page_->disconnect(this);
  for (QObject* helper : page_->findChildren<QObject*>()) helper->disconnect(this);
}

void MessageWebView::dropPage(bool leaveInView) {
  if (MessageSchemeHandler* handler = ports_.web->schemeHandler(); handler && !token_.isEmpty()) handler->unregisterPage(token_);
  token_.clear();
  if (page_) {
    disconnectPage();
    if (!leaveInView && view_ && view_->page() == page_) view_->setPage(nullptr);
    page_->deleteLater();
  }
  page_ = nullptr;
}

void MessageWebView::leaveDocument() {
  if (MessageSchemeHandler* handler = ports_.web->schemeHandler(); handler && !token_.isEmpty()) handler->unregisterPage(token_);
  token_.clear();
  // The last document's helpers and notices go with it.
  disconnectPage();
  for (QObject* child : page_->children()) {
    if (qobject_cast<PageDetectors*>(child) || qobject_cast<FindEngine*>(child)) {
      child->setParent(nullptr);
      child->deleteLater();
    }
  }
}

void MessageWebView::clearPage() {
  cleared_ = false;
  relayoutTimer_.stop();
  generation_++;  // whatever the last document still says is heard by nobody
  lastRect_ = QRectF();
  loadedHtml_ = false;
  hasRemoteImages_ = false;
  if (!page_) return;
  if (pageEnded_) {
    dropPage();
    return;
  }
  leaveDocument();
  // An empty document of our own scheme: nothing of the last message stays on the page, so the
  // row that takes the view next never shows it, and its load is a navigation away.
  token_ = MessagePagePolicy::randomToken();
  MessagePageContent blank;
  blank.account = message_.account;
  blank.row = message_.row;
  blank.html = QByteArrayLiteral("<!DOCTYPE html><html><body></body></html>");
  MessagePagePolicy policy;
  policy.generation = generation_;
  policy.nonce = MessagePagePolicy::randomToken();
  policy.ownUrl = ports_.web->schemeHandler()->registerPage(token_, std::move(blank));
  WebPageFactory::reusePage(page_, policy);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] { pageEnded_ = true; });
  connect(page_, &QWebEnginePage::loadingChanged, this, [this, own = policy.ownUrl](const QWebEngineLoadingInfo& info) {
    if (info.url() == own && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) cleared_ = true;
  });
  page_->loadOwn();
}

void MessageWebView::loadHtml(const QString& html, bool images) {
  // A page takes the next load (a navigation instead of a new page), unless its renderer ended.
  // Its script tells the document's end as well: a load given while one is under way may be
  // reported only as the end of the dropped one.
  const bool reuse = page_ && !pageEnded_;
  if (ports_.host) ports_.host->webviewLoading(this);
  lastRect_ = QRectF();
  relayoutTimer_.stop();
  remoteAllowed_ = images;
  hasRemoteImages_ = false;
  loadedHtml_ = false;
  mainFrameDone_ = false;
  scriptReady_ = false;
  scannedRemote_ = false;
  relayouts_ = 0;

  MessagePagePolicy policy;
  policy.generation = generation_;
  policy.remoteAllowed = images;
  policy.nonce = pendingNonce_.isEmpty() ? MessagePagePolicy::randomToken() : pendingNonce_;
  pendingNonce_.clear();
  PrepassOptions options;
  options.remoteAllowed = images;
  options.styleSheet = WebPageFactory::styleSheet(settings().inlineQuote);
  // A new page leaves the old one in the view until it takes its place: the view is never left
  // without a page in between.
  if (reuse) leaveDocument();
  else dropPage(/*leaveInView=*/true);
  pageEnded_ = false;
  cleared_ = false;
  token_ = MessagePagePolicy::randomToken();
  options.account = message_.account;
  options.row = message_.row;
  options.pageToken = token_;
  MessagePageContent served;
  served.account = message_.account;
  served.row = message_.row;
  served.revision = message_.revision;
  served.attachDir = content_.attachDir;
  served.parts = content_.parts;
  served.html = prepareMessageHtml(html, options).toUtf8();
  // A page on screen draws a long message's top before it has the rest; a hidden one gets no
  // frames, so it gets the whole body at once.
  served.firstScreenFirst = view_->isVisible();

  policy.ownUrl = ports_.web->schemeHandler()->registerPage(token_, std::move(served));
  if (reuse) WebPageFactory::reusePage(page_, policy);
  else page_ = WebPageFactory::makePage(WebPageFactory::Kind::Message, *ports_.web, policy, this);
  PolicyPage* page = page_;
  const quint64 gen = generation_;
  MessagePageBridge* bridge = page->bridge();
  connect(bridge, &MessagePageBridge::pageReady, this, [this, gen](double h, bool remote) { pageReady(gen, h, remote); });
  connect(bridge, &MessagePageBridge::heightChanged, this, [this, gen](double h) { heightChanged(gen, h); });
  connect(bridge, &MessagePageBridge::documentLoaded, this, [this, gen] { pageLoaded(gen, true); });
  connect(bridge, &MessagePageBridge::linkClicked, this,
          [this](const QUrl& url, bool inside, bool internal) { activateLink(url, inside, internal); });
  connect(bridge, &MessagePageBridge::urlHovered, this, &MessageWebView::hovered);
  connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) { hovered(url.isEmpty() ? QUrl() : QUrl(url)); });
  connect(page, &PolicyPage::userNavigation, this, [this](const QUrl& url) { activateLink(url, true, false); });
  // The end of this load alone: a reused page may still report the end of the one it dropped.
  connect(page, &QWebEnginePage::loadingChanged, this, [this, gen, own = policy.ownUrl](const QWebEngineLoadingInfo& info) {
    if (info.url() != own) return;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) pageLoaded(gen, true);
    else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) pageLoaded(gen, false);
  });
  connect(page->interceptor(), &PolicyInterceptor::blocked, this, [this, gen](const QUrl&, bool remote) {
    if (gen != generation_ || !remote) return;
    hasRemoteImages_ = loadedHtml_ && !settings().autoLoadImage ? true : hasRemoteImages_;
    scannedRemote_ = true;
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this, gen](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            pageEnded_ = true;
            if (status != QWebEnginePage::NormalTerminationStatus) renderCrashed(gen);
          });
  if (!reuse) view_->setPage(page);
  page->loadOwn();
}

void MessageWebView::hovered(const QUrl& url) {
  if (url == hoveredUrl_) return;
  hoveredUrl_ = url;
  if (ports_.host) ports_.host->hoveredUrl(url);
  // "webviewurl": the link or image under the pointer, none over anything else.
  KNotificationCenter::defaultCenter().post(
      Notification(QStringLiteral("webviewurl"), url.isEmpty() ? QVariantMap{} : QVariantMap{{QStringLiteral("url"), url}}));
}

void MessageWebView::pageReady(quint64 gen, double height, bool remoteImages) {
  if (gen != generation_) return;
  scriptReady_ = true;
  if (remoteImages) scannedRemote_ = true;
  ResizeWebView(height);
  if (mainFrameDone_) endOfLoad();
}

void MessageWebView::heightChanged(quint64 gen, double height) {
  if (gen != generation_) return;
  // The page posts at most one height a frame; two frames can still fall within one refresh
  // interval, so the row is laid out at most every 20 ms, with the latest height.
  pendingHeight_ = height;
  if (relayoutTimer_.isActive()) return;
  const qint64 since = sinceRelayout_.isValid() ? sinceRelayout_.elapsed() : kRelayoutIntervalMs;
  if (since >= kRelayoutIntervalMs) {
    ResizeWebView(height);
    return;
  }
  relayoutTimer_.start(int(kRelayoutIntervalMs - since));
}

void MessageWebView::pageLoaded(quint64 gen, bool ok) {
  if (gen != generation_) return;
  mainFrameDone_ = true;
  if (!ok) fprintf(stderr, "[***ERROR***] LoadContentDirectly the page of %lld/%lld did not load\n", message_.account, message_.row);
  if (scriptReady_ || !ok) endOfLoad();
}

void MessageWebView::endOfLoad() {
  if (loadedHtml_) return;
  loadedHtml_ = true;
  if (!settings().autoLoadImage) {
    // data: images are local and need no request: they are not remote.
    hasRemoteImages_ = scannedRemote_ && !remoteAllowed_;
    if (ports_.host) ports_.host->bodyWebviewLoaded(this);
    KNotificationCenter::defaultCenter().post(Notification(
        QStringLiteral("BODY_WEBVIEW_LOADED"),
        QVariantMap{{QStringLiteral("account"), message_.account}, {QStringLiteral("row"), message_.row},
                    {QStringLiteral("hasRemoteImages"), hasRemoteImages_}}));
  }
  CheckUrls();
  emit loadFinished();
}

void MessageWebView::CheckUrls() {
  if (!page_ || !message_.showingFull || !message_.excerptLoaded) return;
  const unsigned kinds = TextDetector::kindsForSetting(settings().dataDetector);
  if (kinds == 0) return;
  // The detectors belong to the page: a new load drops them with it.
  auto* detectors = new PageDetectors(page_, TextDetector(kinds, QLocale(), {}, ports_.detectorPool), QString::fromLatin1(kCalendarHost), page_);
  connect(detectors, &PageDetectors::finished, this, [this, detectors](int anchors) {
    detectors->deleteLater();
    emit detectorsFinished(anchors);
  });
  connect(detectors, &PageDetectors::failed, this, [detectors](const QString& why) {
    qWarning("[MessageWebView] Check Urls ***ERROR*** %s", qPrintable(why));
    detectors->deleteLater();
  });
  detectors->run();
}

void MessageWebView::ResizeWebView(double height) {
  if (!message_.showingFull) return;
  const double h = std::min(std::floor(height), kMaxContentHeight);
  const double width = frame().width();
  if (h <= 0 || (h == lastRect_.height() && width == lastRect_.width())) return;
  lastRect_ = QRectF(frame().x(), frame().y(), width, h);
  ++relayouts_;
  sinceRelayout_.start();
  placeView();
  if (ports_.host) {
    MessageHeightEvent event{lastRect_, row_, message_};
    ports_.host->webviewLoaded(this, event);
  }
}

void MessageWebView::setVisibleSlice(double top, double height) {
  sliceTop_ = std::max(0.0, top);
  sliceHeight_ = height;
  placeView();
}

void MessageWebView::setMaximumViewHeight(double height) {
  maxViewHeight_ = std::max(1.0, height);
  placeView();
}

void MessageWebView::placeView() {
  const double content = lastRect_.height();
  double h = sliceHeight_ >= 0 ? sliceHeight_ : std::min(content, maxViewHeight_);
  h = std::max(1.0, std::min(h, maxViewHeight_));
  if (h != frame().height()) setFrameSize(QSizeF(frame().width(), h));
  if (page_ && sliceHeight_ >= 0)
    WebDom(page_).call(QStringLiteral("scrollTo"), QJsonObject{{QStringLiteral("y"), sliceTop_}}, nullptr);
}

void MessageWebView::renderCrashed(quint64 gen) {
  if (gen != generation_) return;
  ++crashes_;
  fprintf(stderr, "[***ERROR***] the renderer of %lld/%lld ended (%d)\n", message_.account, message_.row, crashes_);
  if (crashes_ == 1) {
    QMetaObject::invokeMethod(this, [this] { LoadContentDirectlyMsg(); }, Qt::QueuedConnection);
    return;
  }
  if (plainForm_ || !ports_.content) return;
  // Crashed again: the text alone, escaped, with a notice.
  plainForm_ = true;
  const QString text = ports_.content->plainText(message_).toHtmlEscaped();
  content_ = MessageDisplayContent{};
  generation_++;
  const QString html = QStringLiteral("<p><i>This message could not be shown; its text follows.</i></p><pre class=\"quill_frame\">%1</pre>").arg(text);
  QMetaObject::invokeMethod(this, [this, html] { loadHtml(html, false); }, Qt::QueuedConnection);
}

MessageWebView::LinkAction MessageWebView::linkAction(const QUrl& url, bool inside, bool internal) const {
  const QString text = url.toString(QUrl::FullyEncoded);
  const QString scheme = url.scheme().toLower();
  if (text == QLatin1String(kExpandUrl)) return internal && inside ? LinkAction::Expand : LinkAction::Nothing;
  if (url.host() == QLatin1String(kCalendarHost)) return internal ? LinkAction::CalendarMenu : LinkAction::Nothing;
  if (url.host() == QLatin1String(kLocalHost)) return LinkAction::Nothing;
  static const char* const never[] = {"cid", "about", "data", "javascript", "vbscript", "file", "blob", "filesystem",
                                      "quill", "applewebdata", kMessageScheme, kPartScheme};
  for (const char* s : never)
    if (scheme == QLatin1String(s)) return LinkAction::Nothing;
  if (scheme.isEmpty()) return LinkAction::Nothing;
  return LinkAction::Open;
}

void MessageWebView::activateLink(const QUrl& url, bool inside, bool internal) {
  switch (linkAction(url, inside, internal)) {
    case LinkAction::Nothing: return;
    case LinkAction::Expand:
      if (ports_.host) ports_.host->expand(row_, message_);
      return;
    case LinkAction::CalendarMenu: {
      const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
      if (parts.isEmpty() || !ports_.host) return;
      const QList<QAction*> items = ports_.host->menuItemsFor(parts.first(), message_);
      if (items.isEmpty()) return;
      auto* menu = new KMenu(QStringLiteral("calendarmenu"), this);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addActions(items);
      menu->popUp(nullptr, QCursor::pos());
      return;
    }
    case LinkAction::Open:
      if (ports_.host) ports_.host->openUrl(url);
      return;
  }
}

QString MessageWebView::partPath(const QUrl& url) const {
  const auto parsed = parseMessageUrl(url);
  if (!parsed || parsed->kind != MessageUrl::Kind::Part || parsed->account != message_.account || parsed->row != message_.row)
    return {};
  const auto it = content_.parts.find(parsed->index);
  return it == content_.parts.end() ? QString() : it->second.path;
}

QString MessageWebView::proposedImageName(const QUrl& url) const {
  const auto parsed = parseMessageUrl(url);
  if (parsed) {
    const auto it = content_.partFileNames.find(parsed->index);
    if (it != content_.partFileNames.end() && !it->second.isEmpty()) return it->second;
  }
  return QStringLiteral("Image.png");
}

QList<MessageWebView::MenuEntry> MessageWebView::contextMenuEntries(const MenuTarget& target) const {
  QList<MenuEntry> out;
  if (target.isImage && !partPath(target.mediaUrl).isEmpty()) out << MenuEntry::SaveImage << MenuEntry::ShowInFinder;
  if (!target.selectedText.isEmpty()) out << MenuEntry::Copy;
  if (target.linkUrl.isValid() && !target.linkUrl.isEmpty()) out << MenuEntry::CopyLink;
  out << MenuEntry::SelectAll;
  return out;
}

Error MessageWebView::copyImage(const QString& path, const QString& destination) {
  if (QFileInfo::exists(destination))
    return Error(QStringLiteral("skylark.reader"), 17, QStringLiteral("“%1” already exists.").arg(QFileInfo(destination).fileName()));
  if (!QFile::copy(path, destination))
    return Error(QStringLiteral("skylark.reader"), 5, QStringLiteral("The image could not be saved to “%1”.").arg(destination));
  return {};
}

void MessageWebView::showContextMenu(const QPoint& position) {
  QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
  if (!request) return;
  MenuTarget target;
  target.linkUrl = request->linkUrl();
  target.mediaUrl = request->mediaUrl();
  target.isImage = request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
  target.selectedText = request->selectedText();
  auto* menu = new KMenu(QString(), this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuEntry entry : contextMenuEntries(target)) {
    switch (entry) {
      case MenuEntry::SaveImage: {
        const QString path = partPath(target.mediaUrl), name = proposedImageName(target.mediaUrl);
        menu->addItem(QStringLiteral("Save Image"), {})->setBlock([this, path, name](KMenuItem*) {
          if (ports_.host) ports_.host->saveImage(path, name);
        });
        break;
      }
      case MenuEntry::ShowInFinder: {
        const QString path = partPath(target.mediaUrl);
        menu->addItem(QStringLiteral("Show in Finder"), {})->setBlock([this, path](KMenuItem*) {
          if (ports_.host) ports_.host->showInFinder(path);
        });
        break;
      }
      case MenuEntry::Copy: {
        const QString text = target.selectedText;
        menu->addItem(QStringLiteral("Copy"), {})->setBlock([text](KMenuItem*) { QApplication::clipboard()->setText(text); });
        break;
      }
      case MenuEntry::CopyLink: {
        const QString link = target.linkUrl.toString();
        menu->addItem(QStringLiteral("Copy Link"), {})->setBlock([link](KMenuItem*) { QApplication::clipboard()->setText(link); });
        break;
      }
      case MenuEntry::SelectAll:
        menu->addItem(QStringLiteral("Select All"), {})->setBlock([this](KMenuItem*) {
          if (page_) page_->triggerAction(QWebEnginePage::SelectAll);
        });
        break;
      case MenuEntry::Extra: break;
    }
  }
  if (ports_.host) {
    // A detected date (our own anchor) gets the calendar items; otherwise the selection does.
    const bool calendar = target.linkUrl.host() == QLatin1String(kCalendarHost);
    QVariant object;
    if (calendar) {
      const QStringList parts = target.linkUrl.path().split(u'/', Qt::SkipEmptyParts);
      if (!parts.isEmpty()) object = parts.first();
    } else if (!target.selectedText.isEmpty()) {
      object = target.selectedText;
    }
    if (object.isValid()) {
      const QList<QAction*> extra = ports_.host->menuItemsFor(object, message_);
      if (!extra.isEmpty()) {
        menu->addSeparatorItem();
        for (QAction* action : extra) {
          menu->addItem(action->text(), {})->setBlock([action](KMenuItem*) { action->trigger(); });
        }
      }
    }
  }
  menu->popUp(view_, position);
}

}  // namespace skylark
