// The shared rules of the row themes.
#include "ui/list/rows/RowPaintingModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "platform/ui/KColor.h"
#include "ui/appearance/Colors.h"

namespace skylark::rows {

namespace {
// The context is part of the lookup: a key without a translation under it comes back unchanged.
QString tr(const char* key) { return QCoreApplication::translate("MessageCellView", key); }
}  // namespace

// A width of 0 or -5 becomes 1, so a frame computed for a very narrow row still has a positive
// size.
QRectF rectRule(double x, double y, double w, double h) { return QRectF(x, y, std::max(w, 1.0), std::max(h, 1.0)); }

QRectF flooredRectRule(double x, double y, double w, double h) {
  // The size is raised to 1 before rounding, so it cannot end at 0. Since position and size are
  // floored separately, x 10.7 with width 5.5 gives 10 and 5, and the right edge moves from 16.2
  // to 15.
  const QRectF r = rectRule(x, y, w, h);
  return QRectF(std::floor(r.x()), std::floor(r.y()), std::floor(r.width()), std::floor(r.height()));
}

QColor colorforTextFields(const RowContext& context, const Colors& colors) {
  if (!context.selected) return colors.whiteColor();
  // The same two colours addBackground fills a selected row with, so the text cells blend into it.
  return context.focused ? colors.selGrad2() : colors.selGrad2x();
}

// The first test that holds decides, so the order matters: the late answer has to come before the
// active sending test to replace "Sending" when both hold.
QString StringForSending(const RowContent& c) {
  if (!c.isSending()) return {};
  if (c.sendingStatus == 17) return tr("Success");
  // The data is out and the server takes its time (a scan of a large message): the user hears
  // that it is the server's turn, not that the upload goes on.
  if (c.awaitingAnswer() && c.sendAnswerLate) return tr("Waiting for the server's answer");
  if (c.isActivelySending()) return tr("Sending");
  if (c.waitingForSending()) return tr("Waiting");
  if (c.canceledForSending()) return tr("Canceled");
  if (c.isFailed()) return tr("Failed");
  if (c.queuedForSending()) return tr("Pending");
  if (c.offline()) return tr("Waiting");
  // The data went out and no answer came: the row's text says the server may have it.
  if (c.outcomeUnknown()) return tr("Unconfirmed");
  return {};
}

QColor ColorForSending(const RowContent& c, const Colors& colors) {
  if (!c.isSending()) return KColor::black();
  if (c.sendingStatus == 17 || c.isActivelySending()) return colors.sending();
  // Keep these groups in step with StringForSending. The word alone does not give the colour:
  // "Waiting" is in the error colour when waiting to send, but in the pending colour when offline.
  if (c.waitingForSending() || c.canceledForSending() || c.isFailed() || c.outcomeUnknown()) return colors.error();
  if (c.queuedForSending() || c.offline()) return colors.pending();
  return KColor::black();
}

bool isExtendedLayout(qint64 code) { return code == 55 || code == 6 || code == 9 || code == 56; }

StateWord localDraftWord(const RowContent& c, const Colors& colors, bool localised) {
  // The localised flag has no say here: "Draft" is translated either way.
  if (c.draftOnServer) return {tr("Draft"), colors.draft()};
  return {localised ? tr("Local Draft") : QStringLiteral("Local Draft"), colors.localdraft()};
}

StateWord stateWordFull(const RowContent& c, const Colors& colors) {
  StateWord word{QString(), KColor::black()};
  if (c.isLocal) word = localDraftWord(c, colors, true);
  if (c.isLocalSent) word = {tr("Local Sent"), colors.localsent()};
  // Returning at once keeps the folder tests below from replacing the sending word.
  if (c.isSending()) return {StringForSending(c), ColorForSending(c, colors)};
  if (c.isFolderDraft) word = {tr("Draft"), colors.draft()};
  else if (c.isFolderSpam) word = {QStringLiteral("SPAM"), colors.spam()};
  return word;
}

StateWord stateWordEveryTest(const RowContent& c, const Colors& colors, const StateWordForm& form) {
  auto word = [](const char* key, bool localised) { return localised ? tr(key) : QString::fromLatin1(key); };
  StateWord out{QString(), KColor::black()};
  if (c.isLocal) out = localDraftWord(c, colors, form.localisedLocal);
  if (c.isLocalSent) out = {word("Local Sent", form.localisedLocal), colors.localsent()};
  // No return here, unlike stateWordFull: a message being sent from a drafts folder reads "Draft"
  // here and its sending word there.
  if (c.isSending()) out = {StringForSending(c), ColorForSending(c, colors)};
  if (c.isFolderDraft) out = {tr("Draft"), colors.draft()};
  else if (c.isFolderSpam) out = {word("SPAM", form.localisedSpam), form.spamColor.value_or(colors.spam())};
  return out;
}

QString senderLine(const RowContent& c) {
  // The placeholder lets a translation put the recipients anywhere in the phrase.
  if (c.isSending() || c.isFolderSent || c.isLocal) return tr("To: %1").arg(c.getReceiverX);
  return c.sender;
}

bool unreadLooking(const RowContent& c, const RowContext& context) { return c.isUnreadX || !context.unreadHighlight; }

}  // namespace skylark::rows
