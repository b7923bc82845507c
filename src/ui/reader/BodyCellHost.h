// What a conversation cell and its header bar ask of the table they sit in: the conversation's
// core and ports, the quick replies, the remote-images bar's state and the live view over a body.
// The conversation controller is the host; the cells see only this, so the controller's header
// (which makes them) is not theirs to include.
#pragma once

#include <QRectF>

#include <functional>
#include <memory>

#include "ui/reader/AttachmentStrip.h"
#include "ui/reader/ConversationCore.h"
#include "ui/reader/ConversationPorts.h"
#include "ui/reader/HoveredLinkBar.h"
#include "ui/reader/QuickReplySession.h"
#include "ui/reader/ReaderPorts.h"

class QThreadPool;

namespace skylark {

class ClosedRowPictures;
class MeetingPort;
class MailWebProfile;
class KTableView;
class MessageWebView;

// The display content of conversation messages: made off the main thread, read on it.
class ConversationContentPort : public MessageContentPort {
 public:
  // True when the message's content is ready now; otherwise it is made off the main thread and
  // `ready` runs on the main thread once it is.
  virtual bool ensure(const ShownMessage& shown, const LightModelPtr& message, std::function<void()> ready) = 0;
};

// What the conversation controller is given by whoever makes it.
struct ConversationTablePorts {
  std::shared_ptr<const ConversationFacts> facts;
  std::shared_ptr<ConversationList> list;
  std::shared_ptr<ConversationActions> actions;
  ConversationContentPort* content = nullptr;
  RenderPluginPort* plugins = nullptr;
  RemoteImagePermissions* permissions = nullptr;
  // The meeting bar's answers to Exchange invitations; none shows no meeting bar.
  MeetingPort* meetings = nullptr;
  std::function<ConversationSettings()> settings;  // read on the main thread
  std::function<ReaderSettings()> readerSettings;
  std::function<bool()> tableAnimations;
  // Forgets the remote-image choices made for this session only (at every load).
  std::function<void()> resetLoadImageTemp;
  // The quick reply: its drafts, how it is sent (a named null object until outgoing mail is
  // built), Send and Archive's archive, and PrefUseSendAndArchive / PrefUseCapitalize.
  QuickReplyDrafts* quickReplyDrafts = nullptr;
  QuickReplySending* quickReplySending = nullptr;
  std::function<void(const LightModelPtr&)> archiveConversation;
  std::function<bool()> sendAndArchive;
  std::function<bool()> capitalize;
  // What the attachment strip's clicks and buttons do; none leaves the strip without commands.
  std::function<AttachmentStrip::Ports()> attachmentCommands;
  // The texts every conversation sharing it loaded last; a controller without one keeps its own.
  std::shared_ptr<RecentCellTexts> recentTexts;
  // The hovered-link bar of the view that shows this conversation: the program's one link
  // reputation checker and PrefUseGPU / PrefUseWOT. No checker leaves the bar uncoloured.
  SafeBrowsing* linkChecker = nullptr;
  std::function<HoveredLinkBar::Prefs()> linkBarPrefs;
  // The data detectors' pool, the program's one; none runs each page's detectors on one worker.
  std::shared_ptr<QThreadPool> detectorPool;
  // The web profile the message pages are of, the program's one: never null.
  std::shared_ptr<MailWebProfile> web;
};

class BodyCellHost {
 public:
  virtual ~BodyCellHost() = default;

  virtual ConversationCore& core() = 0;
  virtual const ConversationCore& core() const = 0;
  virtual const ConversationTablePorts& ports() const = 0;
  // The table the cells sit in; null once it has gone.
  virtual KTableView* table() const = 0;
  virtual void SelectRow(qint64 row) = 0;

  // The quick replies' sessions, and what a cell's quick reply reports: it grew, or it closed.
  virtual QuickReplyBook& quickReplyBook() = 0;
  virtual void quickReplyHeightChanged(const MessageKey& key, double height) = 0;
  virtual void quickReplyClosed(const MessageKey& key) = 0;

  // Whether a row shows the remote-images bar above its body; loading the body again after the
  // bar's answer; the message as its web view is told it.
  virtual bool showsLoadImagesBar(const MessageKey& key) const = 0;
  // Whether a row shows the meeting bar: an Exchange invitation, with a port to answer it.
  virtual bool showsMeetingBar(const MessageKey& key) const = 0;
  virtual void reloadBody(const MessageKey& key) = 0;
  virtual ShownMessage shownMessage(qint64 row) const = 0;
  // The plug-ins' banners that came for a row's message; none until they do.
  virtual QList<MessageBanner> bannersOf(const MessageKey& key) const = 0;

  // The pictures of the closed rows near the viewport; where a row's body sits in its cell; the
  // live view over a body, null without one.
  virtual ClosedRowPictures& closedRowPictures() = 0;
  virtual QRectF bodyFrameInCell(qint64 row) const = 0;
  virtual MessageWebView* liveViewFor(const MessageKey& key) const = 0;
};

}  // namespace skylark
