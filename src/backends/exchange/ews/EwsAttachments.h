// GetAttachment: attachments with their content, by attachment id. Read from a whole answer, the
// content is held in memory (bounded by the reader's text limit per element); read as the answer
// arrives, it is decoded as it comes and content above 1 MiB becomes a file.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsContent.h"
#include "backends/exchange/ews/EwsReader.h"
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
  std::optional<QByteArray> data;  // none when the answer carried no content or it is a file; an empty file is kept
  std::shared_ptr<const ContentFile> file;  // content above 1 MiB, removed with the record's last copy
};

// GetAttachment of those ids, in order, with an empty AttachmentShape.
EXEnvelope getAttachmentEnvelope(const QStringList& attachmentIds);

struct AttachmentsRead {
  Error error;
  QList<EXAttachment> attachments;  // file attachments first, then attached items, each in answer order
};
AttachmentsRead readAttachments(const QByteArray& body);

// The reader of one answer fed as it arrives (EwsTransport::postStreamed), its content files in
// `directory`.
class AttachmentsReader {
 public:
  explicit AttachmentsReader(QString directory);
  ~AttachmentsReader();
  EwsXmlHandler& handler();
  // After the answer was read without an error: what it held, or the content's own failure.
  AttachmentsRead take();
  struct Handler;

 private:
  std::unique_ptr<Handler> handler_;
};

}  // namespace skylark::ews
