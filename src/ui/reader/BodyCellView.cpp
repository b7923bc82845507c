/*
 * Fills, lays out and paints one row of a conversation. Populate takes a message, lets the core
 * decide whether the row shows in full, measures the header texts and brings each optional subview
 * up to date; ResizeSubViewsx then turns the row's state into frames through layoutCell. Subviews
 * are made when first needed and kept, hidden, for the next message the cell is reused for. The
 * cell remembers its message by key and asks the core for the row each time. Closed rows are
 * painted from pictures kept in the host, which are made again when their recorded state differs.
 */
#include "ui/reader/BodyCellView.h"

#include "ui/reader/AttachmentStrip.h"
#include "ui/reader/BodyQuickReplyView.h"
#include "ui/reader/QuickReplySession.h"

#include <QApplication>
#include <QHash>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

#include <cfloat>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextCellMetrics.h"
#include "platform/ui/PlainToolTip.h"
#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"
#include "ui/reader/BodyCellHost.h"
#include "ui/reader/BodyLeftUpView.h"
#include "ui/reader/CellHeaderButtons.h"
#include "ui/reader/HeaderText.h"
#include "ui/reader/MeetingBar.h"
#include "ui/reader/ReaderArtwork.h"
#include "ui/reader/PluginBannerBar.h"
#include "ui/reader/RemoteImagesBar.h"

namespace skylark {

namespace {

QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }

// Rounded up to a whole point before the insets are added, so a text drawn in exactly this width
// is not truncated for a fraction of a point.
double measure(const QString& text, const KFont& font) {
  // The width a text cell needs on one line: the text and the cell's insets on both sides.
  return std::min<double>(std::ceil(font.metrics().horizontalAdvance(text)) + 2 * textcell::kInsetX, FLT_MAX);
}

// The header texts placed by their width: measured once per font while a few conversations' worth
// are kept (the same senders and dates come back with every conversation shown again).
class WidthCache {
 public:
  explicit WidthCache(const KFont& font) : font_(font) {}
  double operator()(const QString& text) {
    if (const auto it = widths_.constFind(text); it != widths_.cend()) return *it;
    // The whole cache is emptied when full, not one entry: the texts in use are simply measured
    // again as they come back.
    if (widths_.size() >= kKept) widths_.clear();
    return *widths_.insert(text, measure(text, font_));
  }

 private:
  static constexpr qsizetype kKept = 4096;
  // A reference, so the font must outlive the cache; senderFont and textFont hand out statics that
  // do.
  const KFont& font_;
  QHash<QString, double> widths_;
};

QRectF floored(double x, double y, double w, double h) {
  return QRectF(std::floor(x), std::floor(y), std::max(1.0, std::floor(w)), std::max(1.0, std::floor(h)));
}
// Keeps fractions, unlike floored, and only stops a side from reaching zero or going negative.
QRectF clamped(double x, double y, double w, double h) { return QRectF(x, y, std::max(1.0, w), std::max(1.0, h)); }

KTextCell textCell(const QString& text, const KFont& font, const QColor& color, const QColor& background) {
  KTextCell cell(text, font, color);
  // Every header text has room for one line: laid out as one, it needs no line breaking.
  cell.setWraps(false);
  cell.setTruncatesLastVisibleLine(true);
  cell.setDrawsBackground(true);
  cell.setBackgroundColor(background);
  return cell;
}

QColor grey(float brightness, float alpha = 1) { return KColor::deviceHSB(0, 0, brightness, alpha); }

const KFont& senderFont() {
  static const KFont f = KFont::boldSystem(13);
  return f;
}
const KFont& textFont() {
  static const KFont f = KFont::system(13);
  return f;
}

double senderWidth(const QString& text) {
  static WidthCache cache(senderFont());
  return cache(text);
}
double textWidth(const QString& text) {
  static WidthCache cache(textFont());
  return cache(text);
}

}  // namespace

BodyCellView::BodyCellView(const QRectF& frame, BodyCellHost* controller)
    : KView(frame), controller_(controller) {
  setAutoresizingMask(18);
  star_ = new BlockBtn(QRectF(20, 0, 18, 18));
  star_->setImage(artwork::star(false));
  star_->setAlternateImage(artwork::star(true));
  star_->setToolTip(tr("Mark as Starred"));
  star_->setBlockDrawingBlock(Templates::sharedTemplates().imageBlock);
  star_->setAlterAlpha(0.5, 1.0);
  star_->setSwitchMode(true);
  star_->setActionBlock([this](KButton*) {
    // The command follows the core's texts, not the button's own state: 4 for a message starred
    // now, 3 for one that is not. ResizeSubViewsx later sets the button from the same texts.
    if (!message_ || !controller_) return;
    const bool starred = controller_->core().textsOf(row()).starred;
    controller_->ports().actions->MarkMessagesProxy({message_}, starred ? 4 : 3);
  });
  addSubview(star_);
  header_ = std::make_unique<CellHeaderButtons>(
      this, [this] { return controller_->ports().actions.get(); },
      [this] { return controller_ ? int(controller_->core().settings().folderCode) : 0; });
}

BodyCellView::~BodyCellView() = default;

void BodyCellView::removeMessageFromLabel(const LabelChipFolder& label) {
  // The pointer form of any_cast gives null when the label holds something other than a qint64, so
  // such a label is ignored instead of throwing.
  const auto* folder = std::any_cast<qint64>(&label.folder);
  if (message_ && controller_ && folder) controller_->ports().actions->RemoveMessageFromLabel(message_, *folder);
}

// Looked up by key at each call, because a message's row changes as others are inserted or
// removed; populatedRow_ only tells the row at the time of Populate. A cell without a message
// gives -1, which callers must expect.
qint64 BodyCellView::row() const {
  return controller_ && message_ ? controller_->core().RowForKey(key_) : -1;
}

// The "first" row is the core's last open row, whatever its number. The check for row() >= 0 keeps
// an empty cell from matching a lastOpenRow of -1.
bool BodyCellView::isFirstRow() const { return controller_ && row() >= 0 && row() == controller_->core().lastOpenRow(); }

bool BodyCellView::isSelected() const {
  const qint64 r = row();
  return r >= 0 && controller_ && controller_->table() && controller_->table()->isRowSelected(r);
}

// The order matters: the key is set before anything that uses row(), the core decides about
// showing in full before isShowingFull is asked, and the widths and label chips are ready before
// ManageLoadImages, which comes last because it ends in the layout. Without a message only the
// fields are set and the subviews stay as they are.
void BodyCellView::Populate(const LightModelPtr& message, qint64 row) {
  message_ = message;
  populatedRow_ = row;
  key_ = message && controller_ ? controller_->core().keyOfRow(row) : MessageKey{};
  if (!controller_ || !message) return;
  ConversationCore& core = controller_->core();
  ConversationCore::PopulateFacts facts;
  const auto& list = controller_->ports().list;
  // The list is asked only about the other rows; for the last open row the facts keep their
  // defaults.
  if (row != core.lastOpenRow() && list) {
    const LightModelPtr selected = list->SelectedMessage();
    facts.selectedInList = selected && selected->isEqualToModel(message);
    facts.inUnreadMap = list->isInUnreadMap(message);
  }
  core.decideShowingFull(row, facts);
  const CellTexts& t = core.textsOf(row);
  senderWidth_ = senderWidth(isolated(t.sender));
  dateWidth_ = textWidth(t.date);
  if (row == core.lastOpenRow()) {
    if (!subject_) {
      subject_ = new KView(QRectF(20, 6, 100, 24));
      // The block reads subjectText_ when it draws, so a reused cell needs only the new text and a
      // repaint, not a new view.
      subject_->setDrawingBlock([this](KView& v, KCanvas& c, const QRectF&) {
        KTextCell cell = textCell(subjectText_, KFont::boldSystem(18), Colors::sharedColors().subjectColor(), KColor::white());
        c.drawText(cell, v.bounds());
      });
      addSubview(subject_);
    }
    subjectText_ = isolated(t.subject);
    recipientsWidth_ = textWidth(openRecipientsText(t.to, t.cc));
    header_->populate(message, t.labels);
    subject_->setToolTip(quill::PlainToolTip(t.subject));
    subject_->setNeedsDisplay();
  }
  if (core.isShowingFull(row)) {
    if (!blupv_) {
      blupv_ = new BodyLeftUpView(QRectF(width() - 390, 57, 390, 32), controller_);
      addSubview(blupv_);
    }
    blupv_->PopulateLeftUpView(message, row);
  }
  ReloadQuickReply();
  ManageAttachments();
  ManageBanners();
  ManageMeeting();
  ManageLoadImages();
  setNeedsDisplay();
}

void BodyCellView::ReuseBodyCell() {
  // Nothing of the previous message may show while the new one loads; its quick reply is hidden
  // and keeps its text in its session (and draft) for when its message shows again.
  if (quickReply_) {
    quickReply_->HideQuickReplyView();
    quickReply_->attach(nullptr, {});
  }
  if (strip_) {
    strip_->setAttachments({});
    strip_->hide();
  }
  clearBodySnapshot();
  if (blupv_) blupv_->hide();
  if (subject_) subject_->hide();
  if (loadImagesView_) loadImagesView_->hide();
  if (bannerBar_) bannerBar_->hide();
  if (calendarView_) calendarView_->hide();
  // From here on row() is -1 and the layout, the drawing and closedRowState return early until
  // Populate gives the cell a message again. The key goes after the quick reply is detached, since
  // that view's callbacks read key_ when they run.
  header_->hide();
  message_.reset();
  key_ = {};
  populatedRow_ = -1;
}

// Only a row shown in full that has files gets a strip. Its y of 0 is provisional: ResizeSubViewsx
// moves it to its place, and does so only while it is visible, so this must run before the layout.
void BodyCellView::ManageAttachments() {
  if (!controller_ || !message_) return;
  const ConversationCore& core = controller_->core();
  const qint64 r = row();
  const CellTexts& t = core.textsOf(r);
  const bool show = core.isShowingFull(r) && !t.files.isEmpty();
  if (!show) {
    if (strip_) strip_->hide();
    return;
  }
  if (!strip_) {
    const auto& commands = controller_->ports().attachmentCommands;
    strip_ = new AttachmentStrip(QRectF(6, 0, width() - 6, AttachmentStrip::kHeight), commands ? commands() : AttachmentStrip::Ports{});
    addSubview(strip_);
  }
  // The strip is given a list only when it differs, so populating the same message again does not
  // make it start over.
  if (strip_->attachments() != t.files) strip_->setAttachments(t.files);
  strip_->show();
}

// Brings the quick reply in line with the core's record: no open record hides and detaches the
// view, an open one attaches the message's session from the host's book. The text lives in that
// session, not in the view, so the view can serve another message next.
void BodyCellView::ReloadQuickReply() {
  if (!controller_ || !message_) return;
  ConversationCore& core = controller_->core();
  const auto record = core.quickReply(key_);
  const bool open = record && record->isQuickReplying;
  if (!open) {
    // isVisibleTo(this) tells whether the view itself was hidden, even while the cell or its
    // window is not on screen; isVisible would be false then and the reply would be left attached.
    if (quickReply_ && quickReply_->isVisibleTo(this)) {
      quickReply_->HideQuickReplyView();
      quickReply_->attach(nullptr, {});
    }
    return;
  }
  const auto& ports = controller_->ports();
  if (!quickReply_) {
    quickReply_ = new BodyQuickReplyView(QRectF(0, 0, width(), 0), ports.sendAndArchive && ports.sendAndArchive());
    addSubview(quickReply_);
    BodyCellHost* controller = controller_;
    // Both callbacks read key_ when called, so after a reuse they report for the message the cell
    // holds then, not the one it was made for.
    quickReply_->setHeightChanged([this, controller](double h) { controller->quickReplyHeightChanged(key_, h); });
    quickReply_->setClosed([this, controller] { controller->quickReplyClosed(key_); });
  }
  quickReply_->setCapitalize(ports.capitalize && ports.capitalize());
  QuickReplySession& session = controller_->quickReplyBook().sessionFor(key_, message_);
  session.setType(record->type);
  const CellTexts& t = core.textsOf(row());
  BodyQuickReplyView::Header header;
  const AccountPtr account = message_->acc();
  header.from = account ? account->mail() : QString();
  // Type 2 adds the other recipients after the sender: sender A with "B, C" gives "A, B, C".
  // Another type, or a message with no other recipients, answers the sender alone.
  header.to = record->type == 2 && !t.to.isEmpty() ? t.sender + QStringLiteral(", ") + t.to : t.sender;
  header.subject = QuickReplyAddressing::subject(t.subject);
  // Must be worked out before attach, which replaces the session it compares with. Only a new
  // session or a hidden view is shown afresh; otherwise a reload would open the reply again while
  // the user types.
  const bool fresh = quickReply_->session() != &session || !quickReply_->isVisibleTo(this);
  quickReply_->attach(&session, header);
  if (fresh) {
    quickReply_->ShowQuickReplyView(record->takesFocus);
    // Once: a cell made again for the row (a scroll, a reload) leaves the keyboard be.
    if (record->takesFocus) core.quickReplyFocused(key_);
  }
  // The host hears of a height only when the record disagrees with the view, so populating a row
  // whose height is settled does not set off another change of row height.
  if (record->height != quickReply_->wantedHeight()) controller_->quickReplyHeightChanged(key_, quickReply_->wantedHeight());
  quickReply_->setFrame(QRectF(0, 0, width(), quickReply_->wantedHeight()));
  quickReply_->raise();
}

void BodyCellView::ManageMeeting() {
  const bool show = controller_ && message_ && controller_->showsMeetingBar(key_);
  if (!show) {
    if (calendarView_) calendarView_->hide();
    return;
  }
  if (!calendarView_) {
    calendarView_ = new MeetingBar(QRectF(0, 0, width(), 40), controller_->ports().meetings);
    calendarView_->setObjectName(QStringLiteral("meetingBar"));
    addSubview(calendarView_);
  }
  const CellTexts& t = controller_->core().textsOf(row());
  MeetingMessage m;
  m.account = key_.account;
  m.row = key_.rowid;
  m.exchange = t.exchange;
  m.meeting = t.meeting;
  m.model = message_;
  calendarView_->PopulateCalendar(m);
  calendarView_->show();
}

// Each path ends in ResizeSubViewsx, also when there is no bar to manage: Populate relies on this
// for its layout.
void BodyCellView::ManageLoadImages() {
  const bool show = controller_ && message_ && controller_->showsLoadImagesBar(key_);
  if (!show && !loadImagesView_) {
    ResizeSubViewsx();
    return;
  }
  if (show && !loadImagesView_) {
    // Asks for the cell's present message when the answer comes, so a reused cell reloads the body
    // it shows now, and an emptied one reloads nothing.
    loadImagesView_ = new RemoteImagesBar(QRectF(0, 0, width(), 40), controller_->ports().permissions, [this] {
      if (controller_ && message_) controller_->reloadBody(key_);
    });
    addSubview(loadImagesView_);
  }
  if (loadImagesView_) {
    if (show) loadImagesView_->PopulateLoadImages(controller_->shownMessage(row()));
    loadImagesView_->setVisible(show);
  }
  ResizeSubViewsx();
}

void BodyCellView::ManageBanners() {
  const QList<MessageBanner> banners = controller_ && message_ ? controller_->bannersOf(key_) : QList<MessageBanner>();
  // No bar is made until a message first has a banner; once made it is emptied and hidden rather
  // than deleted.
  if (banners.isEmpty() && !bannerBar_) return;
  if (!bannerBar_) {
    bannerBar_ = new PluginBannerBar(QRectF(0, 0, width(), PluginBannerBar::heightFor(banners.size())));
    addSubview(bannerBar_);
  }
  if (bannerBar_->banners() != banners) bannerBar_->setBanners(banners);
  bannerBar_->setVisible(!banners.isEmpty());
}

// The picture is drawn at its own size, `top` points below the top of the body's frame, so a
// snapshot of a part of a long body lands where that part belongs.
void BodyCellView::setBodySnapshot(const KImage& image, double top) {
  snapshot_ = image;
  snapshotTop_ = top;
  requestDisplay();
}

// Asks for no repaint itself; whoever clears the snapshot of a cell that stays on screen has to.
void BodyCellView::clearBodySnapshot() {
  snapshot_ = KImage();
  snapshotTop_ = 0;
}

void BodyCellView::requestDisplay() {
  // Never dropped during a wheel event: Qt coalesces the paint requests into the next frame, so a
  // late image or stop shows without waiting for something else to repaint the row.
  setNeedsDisplay();
}

// Gathers what decides the row's geometry, has layoutCell work out the frames and applies them. It
// reads the widths and chips left by Populate, and frames_ is used again by drawBody, so it has to
// run after a change of message, size or bar.
void BodyCellView::ResizeSubViewsx() {
  if (!controller_ || !message_) return;
  const ConversationCore& core = controller_->core();
  const qint64 r = row();
  const CellTexts& t = core.textsOf(r);
  CellLayoutInput in;
  in.cellWidth = width();
  in.cellHeight = height();
  in.tableWidth = controller_->table() ? controller_->table()->width() : width();
  in.quickReplyHeight = core.quickReplyHeight(key_);
  in.openRow = isFirstRow();
  in.showingFull = core.isShowingFull(r);
  in.local = t.local;
  in.loadImages = controller_->showsLoadImagesBar(key_);
  in.bannersHeight = PluginBannerBar::heightFor(controller_->bannersOf(key_).size());
  in.calendar = controller_->showsMeetingBar(key_);
  const auto h = core.heightOf(key_);
  // A body not measured yet counts as 0 high.
  in.bodyHeight = h ? h->rect.height() : 0;
  in.chipsWidth = header_->chipsWidth();
  frames_ = layoutCell(in);
  // The recipients button follows the end of the visible recipients text (as the header draws it).
  const double SX = 40, Y0 = 41;
  // The button starts 7 points before the text's end. With a sender 100 wide the recipients start
  // at 138; 200 points of text in a room of 300 end at 338 and put the button at 331. Text wider
  // than the room is cut, so the room counts instead.
  const double recipientsX = SX + senderWidth_ - 2, recipientsW = openRecipientsRoom(t.attachmentCount > 0);
  header_->layout(frames_, in.openRow, QPointF(recipientsX + std::min(recipientsWidth_, recipientsW) - 7, Y0 + 4));
  // Only what changed is touched: a reused cell's subviews usually stay where they were.
  const auto place = [](KView* view, const QRectF& frame, bool visible) {
    if (view->frame() != frame) view->setFrame(frame);
    if (view->isVisibleTo(view->parentWidget()) != visible) view->setVisible(visible);
  };
  place(star_, frames_.star, frames_.starVisible);
  if (star_->state() != (t.starred ? 1 : 0)) star_->setState(t.starred ? 1 : 0);
  // Passes the bar's own visibility back, so this only moves it; ManageLoadImages alone decides
  // whether it shows.
  if (loadImagesView_) place(loadImagesView_, frames_.loadImages, loadImagesView_->isVisibleTo(this));
  if (bannerBar_) place(bannerBar_, frames_.banners, frames_.banners.height() > 0);
  if (calendarView_) place(calendarView_, frames_.calendar, in.calendar);
  if (quickReply_ && quickReply_->isVisibleTo(this)) quickReply_->setFrame(frames_.quickReply);
  if (strip_ && strip_->isVisibleTo(this)) {
    // The strip sits on the cell's bottom edge unless the layout moved it: in a cell 900 high it
    // starts at 600.
    const QRectF at = frames_.stripMoved ? frames_.strip : QRectF(6, height() - AttachmentStrip::kHeight, width() - 6, AttachmentStrip::kHeight);
    if (strip_->frame() != at) strip_->setFrame(at);
  }
  if (subject_) place(subject_, frames_.subject, frames_.subjectVisible);
  if (blupv_) {
    place(blupv_, frames_.actionStrip, frames_.actionStripVisible);
    if (frames_.actionStripVisible) blupv_->ManageVisibility();
  }
  setNeedsDisplay();
}

// A picture whose recorded state differs counts as missing. A hit is stamped with the next clock
// value, which keep uses to choose what to drop. The pointer leads into the hash, so it must not
// be held across a later keep.
const QImage* ClosedRowPictures::find(const MessageKey& key, const ClosedRowState& state) const {
  const auto it = pictures_.find(key);
  if (it == pictures_.end() || !(it->state == state)) return nullptr;
  it->used = ++clock_;
  return &it->image;
}

// One picture per message: an entry for the same key is replaced, and nothing is dropped for it
// even when the store is full.
void ClosedRowPictures::keep(const MessageKey& key, ClosedRowState state, QImage image) {
  if (pictures_.size() >= kKept && !pictures_.contains(key)) {
    // The one used longest ago goes: the rows near the viewport are the ones drawn lately.
    auto oldest = pictures_.begin();
    for (auto it = pictures_.begin(); it != pictures_.end(); ++it)
      if (it->used < oldest->used) oldest = it;
    pictures_.erase(oldest);
  }
  pictures_.insert(key, Picture{std::move(state), std::move(image), ++clock_});
}

// Everything a closed row's picture depends on. Whatever drawOthersRowRect comes to draw for a
// closed row has to be recorded here too, or an outdated picture would still match and be shown.
// The last open row and rows shown in full give none and are drawn directly.
std::optional<ClosedRowState> BodyCellView::closedRowState() const {
  if (!message_ || !controller_) return std::nullopt;
  const ConversationCore& core = controller_->core();
  const qint64 r = row();
  if (r < 0 || isFirstRow() || core.isShowingFull(r)) return std::nullopt;
  const CellTexts& t = core.textsOf(r);
  const Colors& colors = Colors::sharedColors();
  ClosedRowState state;
  state.sender = t.sender;
  state.date = t.date;
  state.to = t.to;
  state.excerpt = t.excerpt;
  state.attachments = t.attachmentCount;
  state.mine = t.senderIsMyAccount;
  state.size = frame().size();
  state.reply = core.quickReplyHeight(key_);
  state.pixelRatio = devicePixelRatioF();
  const bool active = window() && window()->isActiveWindow();
  // Selection has three looks: 'A' selected in the active window, 'S' selected in an inactive one,
  // 'N' not selected. The first two differ in the grey of the bar at the left.
  state.selection = isSelected() ? (active ? 'A' : 'S') : 'N';
  state.several = core.DataCount() > 1;
  // The loop reads as many colours as the state has places for, so this list must not be shorter
  // than state.colours.
  const QColor used[] = {colors.subjectColor(), colors.wotCalendar(), colors.lightGray(), colors.whiteColor(), colors.debugColor()};
  for (std::size_t i = 0; i < state.colours.size(); ++i) state.colours[i] = used[i].rgba64();
  return state;
}

// Copies the damaged part of a kept picture for a closed row, making the picture first when none
// matches. Other rows take the ordinary path through KView.
void BodyCellView::paintEvent(QPaintEvent* event) {
  paintedKept_ = false;
  // Only a cell on whole pixels, drawn opaque, keeps a picture: anything else is drawn afresh.
  const QRectF f = frame();
  const bool whole = f.x() == std::round(f.x()) && f.y() == std::round(f.y()) && f.width() == std::round(f.width()) &&
                     f.height() == std::round(f.height());
  std::optional<ClosedRowState> state = whole && alphaValue() >= 1 ? closedRowState() : std::nullopt;
  if (!state) {
    KView::paintEvent(event);
    return;
  }
  ClosedRowPictures& pictures = controller_->closedRowPictures();
  const QImage* picture = pictures.find(key_, *state);
  if (!picture) {
    const qreal dpr = state->pixelRatio;
    // Rounded up, so a fractional scale loses no edge: 701 points at 1.25 are 876.25 pixels and
    // get 877.
    QImage image(QSize(int(std::ceil(f.width() * dpr)), int(std::ceil(f.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // The block ends the painter before the image is moved into the store. The whole cell is
      // drawn, not just the damaged part, because later paints take other parts from the same
      // picture.
      QPainter painter(&image);
      QPainterCanvas canvas(painter, true);
      drawInto(canvas, bounds());
    }
    pictures.keep(key_, *state, std::move(image));
    // The image has been moved away, so the stored one is looked up.
    picture = pictures.find(key_, *state);
  }
  QPainter painter(this);
  const QRect dirty = event->rect();
  const qreal dpr = picture->devicePixelRatio();
  // The target is in points but the source in the picture's pixels: at ratio 2 a damaged area at
  // (10, 0), 50 by 36, is read from (20, 0), 100 by 72.
  painter.drawImage(QRectF(dirty), *picture, QRectF(dirty.x() * dpr, dirty.y() * dpr, dirty.width() * dpr, dirty.height() * dpr));
  paintedKept_ = true;
}

void BodyCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!message_ || !controller_) return;
  const CellTexts& t = controller_->core().textsOf(row());
  // The table has filled the cell's white beneath it (its row view draws no selected look).
  const bool several = controller_->core().DataCount() > 1;
  const bool active = window() && window()->isActiveWindow();
  // The header lies below an open quick reply (which draws itself).
  const double reply = controller_->core().quickReplyHeight(key_);
  if (reply > 0) {
    canvas.save();
    canvas.translate(0, reply);
  }
  if (isFirstRow()) {
    drawFirstRowRect(canvas, t);
    // The last open row marks its selection only when there are other messages to tell it from.
    if (several && isSelected()) {
      canvas.setFillColor(grey(active ? 0.7f : 0.9f, 0.5f));
      canvas.fillRect(QRectF(0, 36, 6, height() - 36));
    }
  } else {
    drawOthersRowRect(canvas, t);
    if (isSelected()) {
      canvas.setFillColor(grey(active ? 0.8f : 0.9f, 0.5f));
      canvas.fillRect(QRectF(0, 0, 6, height()));
    }
  }
  if (reply > 0) canvas.restore();
  // Outside the shifted part, since bodyFrameInCell already gives the body's place in the cell.
  drawBody(canvas, t);
}

void BodyCellView::drawFirstRowRect(KCanvas& canvas, const CellTexts& t) {
  const Colors& colors = Colors::sharedColors();
  const double W = width(), H = height();
  const double Y0 = 41;  // the quick reply's height comes first once it exists
  canvas.setFillColor(grey(0.95f));
  canvas.fillRect(QRectF(20, H - 1, W - 40, 1));
  const double dateWidth = dateWidth_;
  KTextCell date = textCell(t.date, textFont(), colors.lightGray(), colors.whiteColor());
  date.setAlignment(KTextCell::Alignment::right);
  canvas.drawText(date, QRectF(W - dateWidth - 135, Y0 + 4, dateWidth, 20));
  const double P = 0;  // no plug-in views on this system
  if (t.attachmentCount > 0) {
    // With W = 800 and a date 90 wide the date covers 575 to 665 and the mark 555 to 572, just
    // left of it. openRecipientsRoom repeats this sum and must change with it.
    const double x = std::ceil(W - 135 - dateWidth) - 20;
    canvas.drawImage(artwork::attachmentMark(), QRectF(x, Y0 + 8, 17, 16), QRectF(), KCompositing::sourceOver, 1, true);
  }
  canvas.setFillColor(grey(0.95f));
  canvas.fillRect(QRectF(20, Y0 - 6, W - 40, 1));
  const double SX = 40 + P;
  const QString sender = isolated(t.sender);
  const QColor senderColor = t.senderIsMyAccount ? colors.subjectColor() : colors.wotCalendar();
  canvas.drawText(textCell(sender, senderFont(), senderColor, colors.debugColor()),
                  QRectF(SX, Y0 + 4, W - 160 - SX - dateWidth, 20));
  const double senderWidth = senderWidth_;
  const QString recipients = openRecipientsText(t.to, t.cc);
  canvas.drawText(textCell(recipients, textFont(), colors.subjectColor(), colors.debugColor()),
                  clamped(SX + senderWidth - 2, Y0 + 4, openRecipientsRoom(t.attachmentCount > 0), 25));
}

// The room for the recipients, used both to draw them and to place their button, so that the two
// agree. At width 800 with a sender of 100, a date of 120 and a mark, the mark starts at 525, the
// text must stop at 512 and starts at 138: 374 points, less than the other limit of 400. A narrow
// cell still gives 1.
double BodyCellView::openRecipientsRoom(bool attachmentMark) const {
  const double SX = 40;
  const double x = SX + senderWidth_ - 2;
  // The recipients button hangs 9 points past the end of the text (it starts 7 before it and is
  // 16 wide): text and button end 4 points before the attachment mark, or before the date.
  const double dateLeft = std::ceil(width() - 135 - dateWidth_);
  const double stop = (attachmentMark ? dateLeft - 20 : dateLeft) - 4 - 9;
  return std::max(1.0, std::min(width() - senderWidth_ - SX - 260, stop - x));
}

void BodyCellView::drawOthersRowRect(KCanvas& canvas, const CellTexts& t) {
  const Colors& colors = Colors::sharedColors();
  const double W = width(), H = height();
  const double qrH = 0;
  const bool full = controller_->core().isShowingFull(row());
  canvas.setFillColor(grey(0.95f));
  canvas.fillRect(clamped(20, H - 1, W - 40, 1));
  const QString sender = isolated(t.sender);
  // A long sender is cut at 140 points, and the next text starts right where this width ends.
  const double S = std::min(140.0, senderWidth_);
  const double P = 0;
  const QColor senderColor = t.senderIsMyAccount ? colors.subjectColor() : colors.wotCalendar();
  canvas.drawText(textCell(sender, senderFont(), senderColor, colors.debugColor()), floored(40 + P, qrH + 10, S, 20));
  const double dateWidth = dateWidth_;
  KTextCell date = textCell(t.date, textFont(), colors.lightGray(), colors.whiteColor());
  date.setAlignment(KTextCell::Alignment::right);
  canvas.drawText(date, floored(W - dateWidth - (full ? 133 : 17), qrH + 11, dateWidth, 20));
  if (t.attachmentCount > 0) {
    canvas.drawImage(artwork::attachmentMark(), floored(W - dateWidth - (full ? 150 : 36), qrH + 11, 17, 16), QRectF(),
                     KCompositing::sourceOver, 1, true);
  }
  if (!full) {
    // Starting at 40 + S and W - 330 wide, this ends at W - 150 at the latest, which leaves a date
    // of up to 114 points and its mark clear.
    canvas.drawText(textCell(closedRowText(t.to, t.excerpt), textFont(), colors.subjectColor(), colors.whiteColor()),
                    floored(40 + P + S, qrH + 10, W - 330, 20));
  } else if (S < 140) {
    canvas.drawText(textCell(fullRowRecipientsText(t.to, t.cc), textFont(), colors.subjectColor(), colors.whiteColor()),
                    floored(40 + P + S, qrH + 10, W - 458, 20));
  }
}

// Draws what stands in for the body: the snapshot if there is one, else "Loading..." while there
// is neither a live view nor a measured height. Once either exists nothing is drawn here, and the
// view covers the place.
void BodyCellView::drawBody(KCanvas& canvas, const CellTexts& t) {
  const qint64 r = row();
  if (!controller_->core().isShowingFull(r)) return;
  const QRectF body = controller_->bodyFrameInCell(r);
  if (!snapshot_.isNull()) {
    const QSizeF s = snapshot_.size();
    canvas.drawImage(snapshot_, QRectF(body.x(), body.y() + snapshotTop_, s.width(), s.height()), QRectF(),
                     KCompositing::sourceOver, 1, true);
  } else if (!controller_->liveViewFor(key_) && !controller_->core().heightOf(key_)) {
    KTextCell loading(tr("Loading..."), KFont::system(14), KColor::deviceHSB(0, 0.03f, 0.3f, 1));
    loading.setAlignment(KTextCell::Alignment::centre);
    canvas.drawText(loading, frames_.loadingText);
  }
  if (t.fileAttachments && !t.attachmentNames.isEmpty() && height() > 300 && !(strip_ && strip_->isVisibleTo(this))) {
    // The attachment strip's place at the foot of the row: the files by name until the strip
    // with its tiles and previews takes it.
    const double top = height() - 300;
    canvas.setFillColor(grey(0.95f));
    canvas.fillRect(QRectF(20, top + 10, width() - 40, 1));
    double x = 42;
    const double y = top + 30;
    for (const QString& name : t.attachmentNames) {
      // The 52 points hold the mark, which starts at 10, the text's start at 34 and a margin;
      // longer names are truncated in a box of 220.
      const double w = std::min(220.0, measure(name, textFont()) + 52);
      // Stops at the first box that would pass the right margin: at width 500 the first of two
      // 220-point boxes ends at 262, the second would end at 494, past 480, and is not drawn.
      if (x + w > width() - 20) break;
      canvas.setFillColor(grey(0.97f));
      canvas.fillRect(QRectF(x, y, w, 64));
      canvas.drawImage(artwork::attachmentMark(), QRectF(x + 10, y + 24, 17, 16), QRectF(), KCompositing::sourceOver, 1,
                       true);
      KTextCell label(isolated(name), textFont(), Colors::sharedColors().subjectColor());
      label.setTruncatesLastVisibleLine(true);
      canvas.drawText(label, QRectF(x + 34, y + 22, w - 40, 20));
      x += w + 12;
    }
  }
}

}  // namespace skylark
