// The bar above a meeting invitation of an Exchange account: "Invite" with the meeting's start
// and end, and "Maybe", "Decline" and "Accept". A press takes the message, the item's id and
// change key and the answer at once, disables the buttons and hands the request to the account's
// connection; on the main thread the error is shown, or the meeting data are stored with the
// new change key and the answer, and the message is archived. The bar may meanwhile show
// another message: the answer stays with the one whose button was pressed. Main thread.
#pragma once

#include "model/LightModel.h"
#include "ui/reader/RemoteImagesBar.h"

#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace skylark {

struct MeetingMessage {
  qint64 account = 0;
  qint64 row = 0;
  bool exchange = false;  // the account is an Exchange account (not the All Accounts aggregate)
  QVariantMap meeting;    // "calendarid", "calendarchangekey", "startdate", "enddate", "status"
  QString htmlBody;       // the invitation's HTML when known; else the port reads it off the main thread
  LightModelPtr model;    // the message's record, for the port's store work
};

// What the server answered to one meeting response.
struct MeetingAnswer {
  bool failed = false;  // the request failed: `error` says why
  QString error;
  int items = 0;        // items returned; one is an answer
  QString changeKey;    // of the returned item; empty when it has none
};

// The Exchange connection, the store and the controller as the bar needs them.
class MeetingPort {
 public:
  virtual ~MeetingPort() = default;
  // Runs the request on a new connection's queue, the reply body made there by `body` from the
  // invitation's HTML (its cleaning is too slow for the main thread); `done` is called on the
  // main thread.
  virtual void respond(const MeetingMessage& message, int code, const QString& itemId, const QString& changeKey,
                       std::function<QString(const QString& invitationHtml)> body,
                       std::function<void(const MeetingAnswer&)> done) = 0;
  // The message's meeting data as last stored here (an answer given since the conversation
  // loaded), else as loaded.
  virtual QVariantMap meetingOf(const MeetingMessage& message) { return message.meeting; }
  virtual void UpdateMessageMeeting(const MeetingMessage& message, const QVariantMap& data) = 0;
  virtual void ArchiveMessages(const QList<MeetingMessage>& messages) = 0;
  virtual void PostError(const QString& error) = 0;
};

class MeetingBar : public KView {
  Q_OBJECT
 public:
  enum Status { NoAnswer = 0, Accepted = 1, Declined = 2, Tentative = 3 };

  MeetingBar(const QRectF& frame, MeetingPort* port, std::function<QString(const QDateTime&)> rightDate = {},
             QWidget* parent = nullptr);

  void PopulateCalendar(const MeetingMessage& message);
  void Buttons();
  void acceptDenyMaybe(int code);

  // The reply body of an answer: the heading, a line break, the invitation without its
  // document-level markup.
  static QString replyHtml(int code, const QString& htmlBody);

  int status() const { return status_; }
  bool busy() const { return busy_ > 0; }
  QString label() const { return label_; }
  RemoteImagesBar::Button* accept() const { return accept_; }
  RemoteImagesBar::Button* deny() const { return deny_; }
  RemoteImagesBar::Button* maybe() const { return maybe_; }
  // The button shown pressed for the answer already given, or none.
  RemoteImagesBar::Button* highlighted() const { return highlighted_; }

  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  MeetingPort* port_;
  std::function<QString(const QDateTime&)> rightDate_;
  MeetingMessage message_;
  QString calendarId_, changeKey_;
  QDateTime start_, end_;
  int status_ = NoAnswer;
  int busy_ = 0;
  QString label_;
  KTextCell labelCell_;
  RemoteImagesBar::Button* accept_ = nullptr;
  RemoteImagesBar::Button* deny_ = nullptr;
  RemoteImagesBar::Button* maybe_ = nullptr;
  RemoteImagesBar::Button* highlighted_ = nullptr;
  std::shared_ptr<int> shown_ = std::make_shared<int>(0);  // counts fillings, for answers in flight
};

}  // namespace skylark
