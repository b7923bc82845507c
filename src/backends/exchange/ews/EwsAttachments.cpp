/*
 * Asks for attachments by id and reads them out of the answer, with one Handler serving two ways
 * of reading. readAttachments gives it no directory, so content arrives as the element's text and
 * is decoded in memory. AttachmentsReader gives it one, so content goes piece by piece into a
 * Base64ContentSink; the caller feeds handler() through the whole answer and only then calls
 * take().
 */
#include "backends/exchange/ews/EwsAttachments.h"

#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsNames.h"
#include "backends/exchange/ews/EwsReader.h"

namespace skylark::ews {

EXEnvelope getAttachmentEnvelope(const QStringList& attachmentIds) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("GetAttachment"));
  XmlElement shape;
  shape.name = QStringLiteral("AttachmentShape");
  op.add(std::move(shape));
  op.add(idList(QStringLiteral("AttachmentIds"), QStringLiteral("t:AttachmentId"), attachmentIds));
  return envelope;
}

// "m:Attachments" holds "t:FileAttachment" and "t:ItemAttachment"; their children (with or
// without prefix) are the fields. Element children only, so indented answers read as compact.
struct AttachmentsReader::Handler final : public EwsXmlHandler {
  // An empty directory switches streaming off.
  explicit Handler(QString directory = {}) : directory_(std::move(directory)) {}
  QList<EXAttachment> files, items;
  Error failed;

  // depth_ must already count the Content element, so its startElement has to come before this
  // call. Content deeper inside an attached item fails the depth test. After one failure no
  // further sink is opened.
  bool streamsText(const XmlName&, const XmlName& local) override {
    if (directory_.isEmpty() || failed || !inAttachment_ || depth_ != listDepth_ + 2 || local != QLatin1String("Content"))
      return false;
    sink_ = std::make_unique<Base64ContentSink>(directory_);
    return true;
  }
  Error takeText(const char* data, qsizetype size) override { return sink_ ? sink_->take(data, size) : Error{}; }

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (!listDepth_ && ns == kMessagesNs && local == QLatin1String("Attachments")) {
      listDepth_ = depth_;
    } else if (listDepth_ && depth_ == listDepth_ + 1) {
      // An element of another kind in the list leaves the flag false, and its children are then
      // ignored.
      inAttachment_ = ns == kTypesNs && (local == QLatin1String("FileAttachment") || local == QLatin1String("ItemAttachment"));
      current_ = EXAttachment{};
      current_.fileAttachment = local == QLatin1String("FileAttachment");
    } else if (inAttachment_ && depth_ == listDepth_ + 2 && local == QLatin1String("AttachmentId")) {
      current_.idx = attrs.value(QStringLiteral("Id"));
    }
  }

  void endElement(const XmlName&, const XmlName& local, const QString& text) override {
    if (inAttachment_ && depth_ == listDepth_ + 2) {
      if (local == QLatin1String("Name")) current_.name = text;
      else if (local == QLatin1String("ContentId")) current_.contentId = text;
      else if (local == QLatin1String("ContentType")) current_.contentType = text;
      else if (local == QLatin1String("ContentLocation")) current_.contentlocation = text;
      else if (local == QLatin1String("IsInline")) current_.isInline = current_.isInline || text == QLatin1String("true");
      else if (local == QLatin1String("Size")) current_.size = countOf(text);
      else if (local == QLatin1String("Content") && sink_) {
        // The first failure is kept, because take() then gives up the whole result.
        if (Error e = sink_->finish(); e && !failed) failed = e;
        if (sink_->file()) current_.file = sink_->file();
        else current_.data = sink_->data();
        // Without the reset, the next attachment's Content could be finished on a sink already
        // used.
        sink_.reset();
      } else if (local == QLatin1String("Content")) current_.data = QByteArray::fromBase64(text.toLatin1());
    } else if (inAttachment_ && depth_ == listDepth_ + 1) {
      // The decoded length replaces the declared one: a Size of 4100 with 3000 decoded bytes ends
      // as 3000, and empty content gives 0. Without content the declared Size stays.
      if (current_.data) current_.size = current_.data->size();
      if (current_.file) current_.size = current_.file->size();
      (current_.fileAttachment ? files : items).append(current_);
      inAttachment_ = false;
    } else if (listDepth_ && depth_ == listDepth_) {
      // Closing the list lets the next response message open its own; records from both end up in
      // the same result.
      listDepth_ = 0;
    }
    --depth_;
  }

 private:
  QString directory_;
  std::unique_ptr<Base64ContentSink> sink_;
  int depth_ = 0;
  int listDepth_ = 0;
  bool inAttachment_ = false;
  EXAttachment current_;
};

AttachmentsReader::AttachmentsReader(QString directory) : handler_(std::make_unique<Handler>(std::move(directory))) {}
AttachmentsReader::~AttachmentsReader() = default;
EwsXmlHandler& AttachmentsReader::handler() { return *handler_; }

// Reports only failures of the content itself; an error of the answer comes from whoever fed the
// handler.
AttachmentsRead AttachmentsReader::take() {
  AttachmentsRead read;
  read.error = handler_->failed;
  if (!read.error) read.attachments = handler_->files + handler_->items;
  return read;
}

// handler.failed needs no look here, since only a sink can set it and none is opened without a
// directory. When one of several ids fails, there may be no error, only fewer attachments than
// ids.
AttachmentsRead readAttachments(const QByteArray& body) {
  AttachmentsRead read;
  AttachmentsReader::Handler handler;
  read.error = readAnswer(body, &handler).error;
  if (!read.error) read.attachments = handler.files + handler.items;
  return read;
}

}  // namespace skylark::ews
