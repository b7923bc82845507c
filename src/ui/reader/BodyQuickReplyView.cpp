/*
 * Lets the user write a short answer in place and hands the text to a QuickReplySession. attach()
 * binds a session and header, ShowQuickReplyView opens the view and asks the session for its text,
 * and each edit runs through typed(), which reports to the session and grows the view. Buttons and
 * shortcuts meet in send() and close(). The session is held by plain pointer and is used in the
 * destructor, so it must outlive the view or be detached first with attach(nullptr, ...).
 */
#include "ui/reader/BodyQuickReplyView.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextView.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"
#include "ui/reader/HeaderText.h"
#include "ui/reader/QuickReplySession.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("QuickReply", text); }
// kTextY is the editor's top within the view, below the header lines; kTextMin is its smallest
// height.
constexpr double kTextY = 70, kTextMin = 80;

// Takes the hue in degrees and passes it on as a fraction of the circle: 210 becomes about 0.583.
QColor hsb(float degrees, float s, float b, float a = 1) { return KColor::deviceHSB(degrees / 360.0f, s, b, a); }

// The frame is a placeholder; resizeSubviewsWithOldSize sets the real position and width.
BlockBtn* button(KView* parent, const QString& title, const Templates::Block& look) {
  auto* b = new BlockBtn(QRectF(0, 0, 84, 20));
  b->setTitle(title);
  b->setToolTip(title);
  b->setBlockDrawingBlock(look);
  parent->addSubview(b);
  return b;
}
}  // namespace

BodyQuickReplyView::BodyQuickReplyView(const QRectF& frame, bool sendAndArchive, QWidget* parent) : KView(frame, parent) {
  setAutoresizingMask(2);
  setObjectName(QStringLiteral("quickReply"));
  text_ = new KTextView(this);
  text_->setObjectName(QStringLiteral("quickReplyText"));
  text_->setGeometry(30, int(kTextY), std::max(1, int(frame.width()) - 80), int(kTextMin));
  text_->setKeyHook([this](QKeyEvent* e) { return key(e); });
  // The editor is also the connection's context object, so the connection ends with it.
  QObject::connect(text_, &QTextEdit::textChanged, text_, [this] { typed(); });
  const Templates& t = Templates::sharedTemplates();
  send_ = button(this, tr("Send"), t.actionButtonBlock);
  send_->setActionBlock([this](KButton*) { send(false); });
  // Without this option sendArchive_ stays null, which is why later code tests it before use.
  if (sendAndArchive) {
    sendArchive_ = button(this, tr("Send and Archive"), t.borderlessOutlineBlock);
    sendArchive_->setTag(112);
    sendArchive_->setActionBlock([this](KButton*) { send(true); });
  }
  discard_ = button(this, tr("Discard"), t.borderlessOutlineBlock);
  discard_->setActionBlock([this](KButton*) {
    if (session_) session_->discard();
    text_->clear();
    close();
  });
  hide();
  // Must come after the editor and buttons are made, since the layout dereferences them.
  resizeSubviewsWithOldSize(frame.size());
}

BodyQuickReplyView::~BodyQuickReplyView() {
  if (session_) session_->setChanged({});
}

// Unhooks the previous session first, or its changes would go on refreshing a view that no longer
// shows it. The editor's text is not touched here; ShowQuickReplyView fetches it.
void BodyQuickReplyView::attach(QuickReplySession* session, Header header) {
  if (session_ && session_ != session) session_->setChanged({});
  session_ = session;
  header_ = std::move(header);
  if (session_) {
    // The session keeps this callback and may call it after the view is gone, so it holds a
    // QPointer and not a bare this.
    QPointer<BodyQuickReplyView> self(this);
    session_->setChanged([self] {
      if (self) {
        self->refreshButtons();
        self->setNeedsDisplay();
      }
    });
  }
  refreshButtons();
  setNeedsDisplay();
}

void BodyQuickReplyView::setCapitalize(bool on) { text_->setCapitalizeFirst(on); }

void BodyQuickReplyView::ShowQuickReplyView(bool takeFocus) {
  text_->resetFirstCap();
  // Starts from 200 again even if the view had grown before. It must be set before the session
  // delivers its text, because typed() grows the view only while height_ is above 0.
  height_ = kShownHeight;
  setFrame(QRectF(frame().x(), frame().y(), frame().width(), height_));
  show();
  if (session_) {
    QPointer<BodyQuickReplyView> self(this);
    session_->show([self](const QString& text) {
      // Identical text is left alone, as setting it again would move the cursor and drop the undo
      // history.
      if (!self || self->text_->toPlainText() == text) return;
      // While the flag is set, the textChanged signals from setPlainText do not reach the session.
      // The explicit typed() afterwards, with the flag cleared, reports the finished text once and
      // fits the height.
      self->restoring_ = true;
      self->text_->setPlainText(text);
      self->text_->moveCursor(QTextCursor::End);
      self->restoring_ = false;
      self->typed();
    });
  }
  if (takeFocus) text_->setFocus(Qt::OtherFocusReason);
  refreshButtons();
}

// Hides without calling closed_, so a caller that hides the view itself gets no notice; close() is
// the route that reports. The zero height_ also stops typed() from growing a hidden view.
void BodyQuickReplyView::HideQuickReplyView() {
  if (session_) session_->hide();
  text_->resetFirstCap();
  height_ = 0;
  hide();
  setFrame(QRectF(frame().x(), frame().y(), frame().width(), 0));
}

void BodyQuickReplyView::close() {
  HideQuickReplyView();
  if (closed_) closed_();
}

// Returns true for a key it has dealt with. Escape and Ctrl+E close but do not discard, and a send
// shortcut counts as handled even when send() declines.
bool BodyQuickReplyView::key(QKeyEvent* e) {
  // Other modifier bits are masked off so that the exact comparisons below still match Enter on
  // the numeric keypad, which Qt reports with KeypadModifier.
  const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
    close();
    return true;
  }
  if (mods == Qt::ControlModifier && e->key() == Qt::Key_E) {
    close();
    return true;
  }
  if (mods == Qt::ControlModifier && enter) {
    send(false);
    return true;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && enter) {
    send(true);
    return true;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_D) {
    send(false);
    return true;
  }
  return false;
}

void BodyQuickReplyView::typed() {
  if (!restoring_ && session_) session_->textChanged(text_->toPlainText());
  // The height comes from the document's layout, which the edit has already updated.
  const double needed = text_->textHeight();
  if (needed > kTextY && height_ > 0) {
    // The 50 below the text leaves room for the buttons, which start 32 above the bottom edge. A
    // text height of 100 gives 70 + 100 + 50 = 220, so a view at 200 grows; a height of 75 gives
    // 195 and changes nothing.
    const double grown = kTextY + needed + 50;
    if (grown > height_) {
      height_ = grown;
      setFrame(QRectF(frame().x(), frame().y(), frame().width(), height_));
      if (heightChanged_) heightChanged_(height_);
    }
  }
  refreshButtons();
}

void BodyQuickReplyView::send(bool archive) {
  // The shortcuts come here without passing a button, so a disabled Send button alone would not
  // stop them.
  if (!session_ || !session_->canSend()) return;
  QPointer<BodyQuickReplyView> self(this);
  session_->send(archive, [self](const Error& error) {
    if (!self || !error.ok()) return;  // a failure stays open and says why
    // With the flag set, emptying the editor after a successful send is not reported to the
    // session as an edit.
    self->restoring_ = true;
    self->text_->clear();
    self->restoring_ = false;
    self->close();
  });
}

// Runs after every edit and session change. With no session the title falls back to "Send" and
// sending is disabled; Send and Archive needs the session's separate consent as well.
void BodyQuickReplyView::refreshButtons() {
  const bool can = session_ && session_->canSend();
  send_->setTitle(session_ ? session_->sendTitle() : tr("Send"));
  send_->setEnabled(can);
  if (sendArchive_) sendArchive_->setEnabled(can && session_->sendAndArchiveEnabled());
}

void BodyQuickReplyView::resizeSubviewsWithOldSize(QSizeF) {
  const double W = width(), H = height();
  const double textHeight = std::max(kTextMin, text_->textHeight());
  text_->setGeometry(30, int(kTextY), std::max(1, int(W - 80)), int(textHeight));
  // The row is laid out from the right. With W = 600, Send covers x 496 to 580, Send and Archive
  // 326 to 486 and Discard 226 to 316; without the archive button Discard moves to 396 to 486.
  send_->setFrame(QRectF(W - 104, H - 32, 84, 20));
  if (sendArchive_) {
    sendArchive_->setFrame(QRectF(send_->frame().x() - 170, H - 32, 160, 20));
    discard_->setFrame(QRectF(sendArchive_->frame().x() - 100, H - 32, 90, 20));
  } else {
    discard_->setFrame(QRectF(send_->frame().x() - 100, H - 32, 90, 20));
  }
}

void BodyQuickReplyView::drawRect(KCanvas& canvas, const QRectF&) {
  const double W = width(), H = height();
  // A hidden reply has height 0 and nothing to paint.
  if (H <= 0) return;
  const auto atLeastOne = [](QRectF r) {
    r.setWidth(std::max(1.0, r.width()));
    r.setHeight(std::max(1.0, r.height()));
    return r;
  };
  canvas.drawGradient(KPath::rect(atLeastOne(QRectF(0, 0, W, H))),
                      {{hsb(211, 0, 1), 0}, {Colors::sharedColors().selGrad2x(), 1}}, 90);
  // The box follows the editor's current height and surrounds it with 10 on the left and above, 5
  // below and 30 on the right.
  const QRectF box = atLeastOne(QRectF(20, 60, W - 40, text_->height() + 15));
  canvas.setFillColor(hsb(210, 0, 1));
  canvas.fill(KPath::roundedRect(box, 10, 10));
  KPath inner = KPath::roundedRect(box, 4, 4);
  canvas.setStrokeColor(hsb(210, 0, 0.5f));
  canvas.stroke(inner);
  // Still uses the white fill set above, and covers the inner half of the grey outline just
  // stroked; the two blue strokes then go on top.
  canvas.fill(inner);
  KPath glow = KPath::roundedRect(box, 4, 4);
  glow.setLineWidth(3);
  canvas.setStrokeColor(hsb(210, 1, 1, 0.1f));
  canvas.stroke(glow);
  canvas.setStrokeColor(hsb(210, 1, 1, 0.3f));
  canvas.stroke(inner);
  canvas.setFillColor(hsb(210, 0, 0.8f));
  canvas.fillRect(atLeastOne(QRectF(0, H - 1, W, 1)));

  const KFont font = KFont::system(13);
  const QColor dark = KColor::deviceHSB(0, 0, 0.1f, 1);
  KTextCell from(tr("From: %1").arg(isolated(header_.from)), font, dark);
  from.setTruncatesLastVisibleLine(true);
  canvas.drawText(from, atLeastOne(QRectF(70, 10, W - 80, 20)));
  const double fromWidth = KCanvas::measure(from.stringValue(), font, 20).width();
  // To gets what From leaves, so the two never overlap while there is room. With W = 600 and From
  // 150 wide, To is 310 wide and starts at 220, exactly where From ends. A very long From makes
  // this negative, and atLeastOne then reduces To to a width of 1.
  const double toWidth = std::trunc(W - fromWidth - 140);
  KTextCell to(tr("To: %1").arg(isolated(header_.to)), font, dark);
  to.setAlignment(KTextCell::Alignment::right);
  to.setTruncatesLastVisibleLine(true);
  canvas.drawText(to, atLeastOne(QRectF(W - toWidth - 70, 10, toWidth, 20)));
  KTextCell subject(isolated(header_.subject), KFont::named(QStringLiteral("helvetica bold"), 13),
                    KColor::deviceHSB(0, 0, 0.25f, 1));
  subject.setTruncatesLastVisibleLine(true);
  canvas.drawText(subject, atLeastOne(QRectF(70, 31, W - 150, 30)));
  // A send that failed or cannot happen yet, or a draft that could not be written, says so.
  if (session_ && !session_->problem().isEmpty()) {
    KTextCell problem(session_->problem(), KFont::system(11), KColor::deviceHSB(0, 0.8f, 0.75f, 1));
    problem.setTruncatesLastVisibleLine(true);
    // The message ends 10 short of Discard, the leftmost button: with Discard at 226 it runs from
    // 30 to 216.
    const double right = discard_->frame().x() - 10;
    canvas.drawText(problem, atLeastOne(QRectF(30, H - 30, right - 30, 20)));
  }
}

}  // namespace skylark
