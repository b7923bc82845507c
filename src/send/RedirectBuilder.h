// A redirect's data: the message as it was received, with a Resent block first that records who
// passed it on, when and to whom. The original's own fields stay as they were (its Message-ID,
// Date, From and To among them), so the new recipients read it as its first sender wrote it and
// their replies thread with the original. Hidden recipients are never written: the redirect's
// Bcc is only in the envelope, and the source's own Bcc fields (a message from Sent keeps one,
// an earlier redirect may carry a Resent-Bcc) are cut.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/mail/MCOAddress.h"

namespace skylark::redirect {

struct Block {
  MCOAddress from;                // the identity that redirects
  QList<MCOAddress> to, cc;       // the redirect's visible recipients
  QDateTime date;                 // Resent-Date
  QString messageId;              // Resent-Message-ID, without brackets
};

// "EEE, dd MMM yyyy HH:mm:ss +zzzz" with English names whatever the user's language.
QByteArray resentDate(const QDateTime& date);
// The source's header without its Bcc and Resent-Bcc fields (continuation lines with them) and
// without the last delivery's Return-Path; the body and every other byte unchanged.
QByteArray withoutHiddenRecipients(const QByteArray& source);
// The redirect's data: the Resent block, then the source without its hidden recipients. The
// block takes the source's line ending.
QByteArray build(const QByteArray& source, const Block& block);

}  // namespace skylark::redirect
