// GetAttachment: attachments with their content, by attachment id. The content is held in memory
// here, so it is bounded by the reader's text limit per element.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace skylark::ews {

struct EXAttachment {
  qint64 size = 0;  // "t:Size", replaced by the decoded content's length when content came
  bool fileAttachment = false;  // "t:FileAttachment"; an attached item is not a file
  bool isInline = false;
  QString idx, name, contentType, contentlocation, contentId;
  std::optional<QByteArray> data;  // none when the answer carried no content; an empty file is kept
};

// GetAttachment of those ids, in order, with an empty AttachmentShape.
EXEnvelope getAttachmentEnvelope(const QStringList& attachmentIds);

struct AttachmentsRead {
  Error error;
  QList<EXAttachment> attachments;  // file attachments first, then attached items, each in answer order
};
AttachmentsRead readAttachments(const QByteArray& body);

}  // namespace skylark::ews
