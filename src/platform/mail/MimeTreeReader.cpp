// Reading raw message bytes with GMime into this layer's header and part tree.
#include "platform/mail/MimeTreeReader.h"

#include "platform/mail/GMimeRuntime.h"
#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"

#include "platform/mail/GMimeHeaders.h"

#include <QHash>

namespace skylark {

namespace {

struct ParseState {
  bool truncated = false;
  int parts = 0;
  QHash<const MCOAbstractPart*, GMimeObject*> messageObjects;  // attached messages, for their bytes
};

void onWarning(gint64, GMimeParserWarning code, const gchar*, gpointer userData) {
  if (code == GMIME_CRIT_NESTING_OVERFLOW) static_cast<ParseState*>(userData)->truncated = true;
}

QList<MCOHeaderField> fieldsOf(GMimeObject* object, ParseState* state) {
  QList<MCOHeaderField> fields;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (!list) return fields;
  const int count = g_mime_header_list_get_count(list);
  if (count > kMaxHeaderFields) state->truncated = true;
  for (int i = 0; i < count && i < kMaxHeaderFields; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    if (!h) continue;
    const char* name = g_mime_header_get_name(h);
    const char* raw = g_mime_header_get_raw_value(h);
    if (!raw) raw = g_mime_header_get_value(h);
    // The value as written, folds kept, without the blanks after the colon and the final line end.
    QByteArray value(raw ? raw : "");
    qsizetype start = 0, end = value.size();
    while (start < end && (value[start] == ' ' || value[start] == '\t')) ++start;
    while (end > start && (value[end - 1] == '\n' || value[end - 1] == '\r')) --end;
    fields.append({QByteArray(name ? name : ""), value.mid(start, end - start)});
  }
  return fields;
}

QByteArray firstField(const QList<MCOHeaderField>& fields, const char* name) {
  for (const MCOHeaderField& f : fields)
    if (f.first.trimmed().compare(name, Qt::CaseInsensitive) == 0) return f.second;
  return {};
}

QByteArray bytesOf(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return array ? QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len)) : QByteArray();
}

// Fills what every part tells from its own header fields.
void describe(MCOAbstractPart& part, GMimeObject* object, const QList<MCOHeaderField>& fields) {
  char* mime = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
  part.setMimeType(QString::fromLatin1(mime ? mime : "application/octet-stream"));
  g_free(mime);
  const MimeHeaderValue type = MimeParameters::split(firstField(fields, "Content-Type"));
  const QMap<QByteArray, QString> typeParams = MimeParameters::decode(type.parameters);
  part.setContentTypeParameters(typeParams);
  part.setCharset(typeParams.value("charset"));
  const MimeHeaderValue disposition = MimeParameters::split(firstField(fields, "Content-Disposition"));
  const QMap<QByteArray, QString> dispositionParams = MimeParameters::decode(disposition.parameters);
  part.setInlineAttachment(disposition.token == "inline");
  part.setAttachment(disposition.token == "attachment");
  QString filename = dispositionParams.value("filename");
  if (filename.isEmpty()) filename = typeParams.value("name");
  part.setFilename(filename);
  part.setContentID(QString::fromUtf8(MimeHeaderText::unfold(firstField(fields, "Content-ID"))));
  part.setContentLocation(MimeHeaderText::decode(firstField(fields, "Content-Location")));
  part.setContentDescription(MimeHeaderText::decode(firstField(fields, "Content-Description")));
  part.setEncoding(encodingForName(MimeParameters::split(firstField(fields, "Content-Transfer-Encoding")).token));
}

QString childId(const QString& prefix, int index) {
  return prefix.isEmpty() ? QString::number(index + 1) : prefix + QLatin1Char('.') + QString::number(index + 1);
}

MCOPartPtr convert(GMimeObject* object, const QString& ownId, const QString& childPrefix, int depth, ParseState* state);

// The body of a message, or of an attached message whose section is prefix.
MCOPartPtr convertBody(GMimeObject* body, const QString& prefix, int depth, ParseState* state) {
  if (!body) return nullptr;
  if (GMIME_IS_MULTIPART(body)) return convert(body, {}, prefix, depth, state);
  return convert(body, prefix.isEmpty() ? QStringLiteral("1") : prefix + QStringLiteral(".1"),
                 prefix.isEmpty() ? QStringLiteral("1") : prefix + QStringLiteral(".1"), depth, state);
}

MCOPartPtr convert(GMimeObject* object, const QString& ownId, const QString& childPrefix, int depth, ParseState* state) {
  if (depth > kMaxMimeDepth || state->parts >= kMaxMimeParts) {
    state->truncated = true;
    return nullptr;
  }
  ++state->parts;
  const QList<MCOHeaderField> fields = fieldsOf(object, state);
  if (GMIME_IS_MULTIPART(object)) {
    auto node = std::make_shared<MCOAbstractMultipart>();
    describe(*node, object, fields);
    node->setUniqueID(ownId);
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(multipart, i);
      const QString id = childId(childPrefix, i);
      if (MCOPartPtr converted = convert(child, id, id, depth + 1, state)) node->addPart(converted);
      if (state->parts >= kMaxMimeParts) break;
    }
    return node;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    auto node = std::make_shared<MCOAbstractMessagePart>();
    describe(*node, object, fields);
    node->setUniqueID(ownId);
    GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (message) {
      node->setHeader(MCOMessageHeader::headerWithFields(fieldsOf(GMIME_OBJECT(message), state)));
      node->setMainPart(convertBody(g_mime_message_get_mime_part(message), ownId, depth + 1, state));
      state->messageObjects.insert(node.get(), GMIME_OBJECT(message));
    }
    return node;
  }
  auto node = std::make_shared<MCOAttachment>();
  describe(*node, object, fields);
  node->setUniqueID(ownId);
  if (GMIME_IS_PART(object)) {
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
      GMimeStream* out = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(content, out);
      node->setData(bytesOf(out));
      g_object_unref(out);
    }
  }
  return node;
}

}  // namespace

std::optional<MimeTreeReadResult> MimeTreeReader::read(
    const QByteArray& data, const std::function<QList<MCOPartPtr>(const MimeTreeReadResult&)>& attachedMessagesWanted) {
  if (data.isEmpty()) return std::nullopt;
  ensureGMimeInitialised();
  ParseState state;
  GMimeParserOptions* options = g_mime_parser_options_new();
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_warning_callback(options, onWarning, &state);
  GMimeStream* stream =
      g_mime_stream_mem_new_with_buffer(data.constData(), static_cast<size_t>(data.size()));
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_object_unref(parser);
  g_object_unref(stream);

  std::optional<MimeTreeReadResult> result;
  if (message) {
    MimeTreeReadResult r;
    r.header = MCOMessageHeader::headerWithFields(fieldsOf(GMIME_OBJECT(message), &state));
    r.mainPart = convertBody(g_mime_message_get_mime_part(message), {}, 0, &state);
    r.truncated = state.truncated || r.header->isTruncated();
    if (attachedMessagesWanted) {
      for (const MCOPartPtr& part : attachedMessagesWanted(r)) {
        GMimeObject* object = state.messageObjects.value(part.get());
        if (!object) continue;
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(object, nullptr, out);
        part->setData(bytesOf(out));
        g_object_unref(out);
      }
    }
    if (r.header->rawFields().isEmpty() && !r.mainPart) {
      result = std::nullopt;
    } else {
      result = std::move(r);
    }
    g_object_unref(message);
  }
  g_mime_parser_options_free(options);
  return result;
}

}  // namespace skylark
