/*
 * Shows a meeting invitation's dates with three answer buttons and carries a pressed answer
 * through to storage. PopulateCalendar fills the bar from a message and Buttons derives the look
 * of the buttons from the status and the busy count, so it has to run after either changes. A
 * press goes through acceptDenyMaybe to the port, whose callback stores the result and archives
 * the message. The counter behind shown_ ties each callback to the filling it was started from,
 * because the bar can be refilled or destroyed before the answer comes.
 */
#include "ui/reader/MeetingBar.h"

#include "core/Datex.h"
#include "core/QuillHtml.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"

#include <QCoreApplication>
#include <QPointer>

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("MeetingBar", text); }
}  // namespace

MeetingBar::MeetingBar(const QRectF& frame, MeetingPort* port, std::function<QString(const QDateTime&)> rightDate, QWidget* parent)
    : KView(frame, parent), port_(port), rightDate_(std::move(rightDate)) {
  if (!rightDate_) rightDate_ = [](const QDateTime& d) { return Datex::sharedDate().RightDate(d); };
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  const double w = frame.width();
  labelCell_ = KTextCell(QString(), KFont::boldSystem(14), KColor::white());
  labelCell_.setTruncatesLastVisibleLine(true);
  auto* field = new KView(QRectF(20, 15, 200, 20));
  field->setObjectName(QStringLiteral("field"));
  // The cell is read at each drawing, so PopulateCalendar only has to replace labelCell_ and ask
  // for an update.
  field->setDrawingBlock([this](KView& view, KCanvas& canvas, const QRectF&) { canvas.drawText(labelCell_, view.bounds()); });
  addSubview(field);
  using Button = RemoteImagesBar::Button;
  accept_ = new Button(tr("Accept"), QRectF(w - 134, 10, 100, 20), [this] { acceptDenyMaybe(Accepted); });
  deny_ = new Button(tr("Decline"), QRectF(w - 234, 10, 100, 20), [this] { acceptDenyMaybe(Declined); });
  maybe_ = new Button(tr("Maybe"), QRectF(w - 334, 10, 100, 20), [this] { acceptDenyMaybe(Tentative); });
  for (auto* b : {accept_, deny_, maybe_}) {
    b->setToolTip(b->title());
    addSubview(b);
  }
  // Replaces the provisional frames given above with the ones used after every resize.
  resizeSubviewsWithOldSize(frame.size());
}

void MeetingBar::PopulateCalendar(const MeetingMessage& message) {
  // Makes answers still in flight stale for this bar, even when the same message is filled in
  // again. That is why busy_ can restart at 0 below: an older callback no longer lowers it.
  ++*shown_;
  message_ = message;
  if (port_) message_.meeting = port_->meetingOf(message);
  const QVariantMap& m = message_.meeting;
  calendarId_ = m.value(QStringLiteral("calendarid")).toString();
  changeKey_ = m.value(QStringLiteral("calendarchangekey")).toString();
  start_ = m.value(QStringLiteral("startdate")).toDateTime();
  end_ = m.value(QStringLiteral("enddate")).toDateTime();
  status_ = m.contains(QStringLiteral("status")) ? m.value(QStringLiteral("status")).toInt() : NoAnswer;
  const QString startText = start_.isValid() ? rightDate_(start_) : QString();
  const QString endText = end_.isValid() ? rightDate_(end_) : QString();
  label_ = QStringLiteral("Invite %1 %2").arg(startText, endText).trimmed();
  labelCell_ = KTextCell(label_, KFont::boldSystem(14), KColor::white());
  labelCell_.setTruncatesLastVisibleLine(true);
  // The whole label for a pane too narrow to show it.
  if (auto* field = findChild<KView*>(QStringLiteral("field"), Qt::FindDirectChildrenOnly)) field->setToolTip(label_);
  busy_ = 0;
  Buttons();
  update();
}

// The button of the given answer is disabled, so the same answer can't be sent twice, while the
// other two stay enabled for a change of mind. While a request runs all three are disabled. A
// status outside 1 to 3 highlights none.
void MeetingBar::Buttons() {
  highlighted_ = nullptr;
  for (auto* b : {accept_, deny_, maybe_}) {
    b->setEnabled(busy_ == 0);
    b->setChosen(false);
  }
  RemoteImagesBar::Button* given = status_ == Accepted ? accept_ : status_ == Declined ? deny_ : status_ == Tentative ? maybe_ : nullptr;
  if (given) {
    highlighted_ = given;
    given->setEnabled(false);
    given->setChosen(true);
  }
}

// Runs off the main thread through the port, so it must stay static and touch no widget state.
QString MeetingBar::replyHtml(int code, const QString& htmlBody) {
  using namespace quill;
  QString body = htmlBody;
  for (const char* tag : {"!DOCTYPE", "html", "/html", "head", "/head"}) body = CleanTag(body, QString::fromLatin1(tag));
  body = CleanTagTillClosure(body, QStringLiteral("meta"));
  for (const char* tag : {"body", "/body"}) body = CleanTag(body, QString::fromLatin1(tag));
  const QString heading = code == Accepted ? tr("Invite: Accepted") : code == Declined ? tr("Invite: Denied") : tr("Invite: Tentative");
  return QStringLiteral("<div style=\"font-family:Gotham, 'Helvetica Neue', Helvetica, Arial, sans-serif;font-size:36px;"
                        "color:hsla(190, 0%, 100%, 0.5):\">%1</div><br>")
             .arg(heading) +
         body;
}

void MeetingBar::acceptDenyMaybe(int code) {
  if (!port_ || !message_.exchange || busy_ > 0) return;  // a second press while one is under way does nothing
  // NoAnswer (0) is a state and can't be sent.
  if (code < Accepted || code > Tentative) return;
  // Everything the answer needs is taken now: the bar may show another message by its end.
  const MeetingMessage message = message_;
  const QString itemId = calendarId_, changeKey = changeKey_;
  const int shownAt = *shown_;
  std::weak_ptr<int> shown = shown_;
  QPointer<MeetingBar> bar(this);
  // Raised before the request goes out, so the buttons are already disabled when respond is
  // called.
  ++busy_;
  Buttons();
  // The callback holds the port as a plain pointer and uses it even when the bar is gone, so the
  // port must outlive the request.
  port_->respond(message, code, itemId, changeKey, [code](const QString& html) { return replyHtml(code, html); },
                 [bar, shown, shownAt, message, code, port = port_](const MeetingAnswer& answer) {
                   const bool sameMessage = bar && !shown.expired() && *shown.lock() == shownAt;
                   if (sameMessage) {
                     bar->busy_ = std::max(0, bar->busy_ - 1);
                   }
                   // Any count but one leaves the stored status and the message untouched, and the
                   // buttons become usable again for another try.
                   if (answer.items != 1) {
                     if (answer.failed && !answer.error.isEmpty()) port->PostError(answer.error);
                     if (sameMessage) bar->Buttons();
                     return;
                   }
                   // Starts from the meeting data taken at the press, so the id and dates survive;
                   // an empty change key in the answer keeps the old one.
                   QVariantMap data = message.meeting;
                   if (!answer.changeKey.isEmpty()) data.insert(QStringLiteral("calendarchangekey"), answer.changeKey);
                   data.insert(QStringLiteral("status"), code);
                   port->UpdateMessageMeeting(message, data);
                   port->ArchiveMessages({message});
                   if (sameMessage) {
                     bar->status_ = code;
                     bar->message_.meeting = data;
                     // The next answer from this bar must send the new key.
                     bar->changeKey_ = data.value(QStringLiteral("calendarchangekey")).toString();
                     bar->Buttons();
                   }
                 });
}

// Works from the current width. At 600 the buttons start at 466, 356 and 246, 10 apart, and the
// label gets 246 - 28 = 218.
void MeetingBar::resizeSubviewsWithOldSize(QSizeF) {
  const double w = frame().width();
  accept_->setFrame(QRectF(w - 134, 10, 100, 20));
  deny_->setFrame(QRectF(w - 244, 10, 100, 20));
  maybe_->setFrame(QRectF(w - 354, 10, 100, 20));
  if (auto* field = findChild<KView*>(QStringLiteral("field"), Qt::FindDirectChildrenOnly))
    // The label takes what the buttons leave: in a narrow pane it is cut short, never drawn under them.
    field->setFrame(QRectF(20, 10, std::max(1.0, maybe_->frame().x() - 20 - 8), 20));
}

void MeetingBar::drawRect(KCanvas& canvas, const QRectF&) {
  const double w = width(), h = height();
  canvas.setFillColor(KColor::deviceHSB(1.0f / 360, 0.59f, 0.44f, 1));
  // The darker fill stays visible as a one-unit line at the top and bottom, since the lighter one
  // is inset by 1.
  canvas.fillRect(QRectF(0, 0, w, h));
  canvas.setFillColor(KColor::deviceHSB(1.0f / 360, 0.59f, 0.64f, 1));
  canvas.fillRect(QRectF(0, 1, w, h - 2));
}

}  // namespace skylark
