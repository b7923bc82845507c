// The web view that shows the body of one message in one conversation row. Every load gets its
// policy from WebPageFactory, with the remote-content decision taken at its start: on a new page
// the first time, then on the same page (a navigation, its helpers and notices renewed); the view
// reports the content's height to its row and is itself only as tall as the row's visible part,
// the page scrolled to match. Links go to the application, never into the view. Main thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/KView.h"
#include "platform/web/PolicyPage.h"
#include "ui/reader/ReaderPorts.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

class QThreadPool;
class QWebEngineView;
class QWheelEvent;
class QKeyEvent;
class QWebEngineContextMenuRequest;

namespace skylark {

class KScrollView;
class MailWebProfile;

class MessageWebView : public KView {
  Q_OBJECT
 public:
  static constexpr double kMaxContentHeight = 1000000;
  static constexpr qint64 kRelayoutIntervalMs = 20;
  // Internal hosts: never a real server's (RFC 2606).
  static constexpr char kCalendarHost[] = "calendar.skylark.invalid";
  static constexpr char kLocalHost[] = "local.skylark.invalid";
  static constexpr char kExpandUrl[] = "quill://quill_expand";

  struct Ports {
    MessageContentPort* content = nullptr;
    RenderPluginPort* plugins = nullptr;
    RemoteImagePermissions* permissions = nullptr;
    MessageViewHost* host = nullptr;
    std::function<ReaderSettings()> settings;
    std::shared_ptr<QThreadPool> detectorPool;  // the data detectors' (see TextDetector)
    std::shared_ptr<MailWebProfile> web;  // the profile its pages are of: never null
  };

  MessageWebView(const QRectF& frame, Ports ports, QWidget* parent = nullptr);
  ~MessageWebView() override;

  void LoadContentDirectly(const ShownMessage& message, qint64 row);
  // Empties the page (a view put aside for another row): no longer loaded, nothing of its
  // message shown or reported; the next load takes the same page.
  void clearPage();
  // The emptied page has finished its empty load: a load given now is its only navigation.
  bool isClear() const { return cleared_ && page_ && !pageEnded_; }
  void LoadContentDirectlyMsg();
  // "ZOOMArrived": renders the message again, on the main thread whatever thread calls.
  void zoomwebview();

  qint64 row() const { return row_; }
  const ShownMessage& message() const { return message_; }
  bool loadedHtml() const { return loadedHtml_; }
  bool hasRemoteImages() const { return hasRemoteImages_; }
  bool remoteAllowed() const { return remoteAllowed_; }
  QRectF lastRect() const { return lastRect_; }
  // The content's height, for the row; the view itself is at most the visible part.
  double contentHeight() const { return lastRect_.height(); }
  // The part of the row on screen, in content coordinates: the view takes its height and the
  // page scrolls to its top.
  void setVisibleSlice(double top, double height);
  // Without a slice the view is as tall as its content up to this (the viewport).
  void setMaximumViewHeight(double height);

  QWebEngineView* webView() const { return view_; }
  PolicyPage* page() const { return page_; }
  quint64 generation() const { return generation_; }
  int relayouts() const { return relayouts_; }

  // The zoom rule put first in every body: the factor's percentage, truncated.
  static QString zoomRule(float zoom);
  // The page shown at once for a message: the zoom rule and its display HTML.
  QString renderedHtml(const MessageDisplayContent& content) const;
  // Whether the page on screen is a render plug-in's answer for the message shown.
  bool pluginRendered() const { return pluginRendered_; }

  // What a click on a link does.
  enum class LinkAction { Nothing, Expand, CalendarMenu, Open };
  LinkAction linkAction(const QUrl& url, bool inside, bool internal) const;
  void activateLink(const QUrl& url, bool inside, bool internal);

  // The context menu's entries for what was right-clicked.
  struct MenuTarget {
    QUrl linkUrl;
    QUrl mediaUrl;
    bool isImage = false;
    QString selectedText;
  };
  enum class MenuEntry { SaveImage, ShowInFinder, Copy, CopyLink, SelectAll, Extra };
  QList<MenuEntry> contextMenuEntries(const MenuTarget& target) const;
  // The attachment behind one of this message's part URLs, or empty (forged or remote images).
  QString partPath(const QUrl& url) const;
  QString proposedImageName(const QUrl& url) const;
  // Copies an inline image to `destination`, never over an existing file.
  static Error copyImage(const QString& path, const QString& destination);
  void showContextMenu(const QPoint& position);

 signals:
  void loadFinished();  // the load ended: measured, flags set, the host told
  void detectorsFinished(int anchors);  // the detected links are in the page

 protected:
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void loadHtml(const QString& html, bool images);
  // The page's current document is left: its token, its helpers and its notices go.
  void leaveDocument();
  void hovered(const QUrl& url);
  void pageReady(quint64 generation, double height, bool remoteImages);
  void heightChanged(quint64 generation, double height);
  void pageLoaded(quint64 generation, bool ok);
  void endOfLoad();
  // The data detectors over the loaded page, off the main thread; the page rewrites itself.
  void CheckUrls();
  void ResizeWebView(double height);
  void placeView();
  // A vertical wheel turn over the page scrolls the conversation, the view's slice following;
  // the page never scrolls under its frame. Sideways turns and zoom stay the page's.
  bool scrollPane(const QWheelEvent& event);
  // The scroll view the view lies in (a conversation), if any.
  KScrollView* enclosingPane() const;
  // The keys that scroll a page (arrows up and down, the page keys, the space bar, Shift+Space
  // back) scroll the conversation instead, for the same reason. False where no conversation
  // holds the view (a message window's page scrolls itself).
  bool scrollPaneByKey(const QKeyEvent& event);
  void renderCrashed(quint64 generation);
  void dropPage(bool leaveInView = false);
  // Nothing of the page reaches this view any more.
  void disconnectPage();
  ReaderSettings settings() const;
  // Asks the render plug-ins for the document just loaded; their answer replaces it if it comes
  // while the same document is shown.
  void askRenderPlugins(const QString& nonce, bool remote);

  Ports ports_;
  QWebEngineView* view_ = nullptr;
  QPointer<PolicyPage> page_;
  QString token_;
  QString pendingNonce_;
  QUrl hoveredUrl_;
  MessageDisplayContent content_;
  ShownMessage message_;
  qint64 row_ = -1;
  quint64 generation_ = 0;
  QRectF lastRect_;
  bool loadedHtml_ = false;
  bool hasRemoteImages_ = false;
  bool remoteAllowed_ = false;
  bool mainFrameDone_ = false;
  bool scriptReady_ = false;
  bool scannedRemote_ = false;
  bool plainForm_ = false;
  bool pluginRendered_ = false;
  bool pageEnded_ = false;  // its renderer ended: the next load makes a new page
  bool cleared_ = false;    // emptied by clearPage, its empty load finished
  int crashes_ = 0;
  int relayouts_ = 0;
  QTimer relayoutTimer_;
  QElapsedTimer sinceRelayout_;
  double pendingHeight_ = 0;
  double sliceTop_ = 0;
  double sliceHeight_ = -1;
  double maxViewHeight_ = 2000;
};

}  // namespace skylark
