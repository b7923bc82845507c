// Reading raw message bytes with GMime into this layer's header and part tree.
#include "platform/mail/MimeTreeReader.h"

#include "platform/mail/GMimeRuntime.h"
#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOPartClassifier.h"
#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeChars.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"
#include "platform/mail/MimeTreeReaderInput.h"

#include "platform/mail/GMimeHeaders.h"

#include <QHash>

namespace skylark {

namespace {

struct ParseState {
  bool truncated = false;
  int parts = 0;
  QHash<const MCOAbstractPart*, GMimeObject*> messageObjects;  // attached messages, for their bytes
  const MimeTreeReaderInput* input = nullptr;  // what GMime reads, with the fields it saw shortened
  GByteArray* buffer = nullptr;                // input->bytes as GMime reads them, which part streams share
};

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
    QByteArray value;
    if (auto shortened = state->input->shortenedAt.constFind(g_mime_header_get_offset(h));
        shortened != state->input->shortenedAt.constEnd()) {
      value = state->input->shortened[shortened.value()].originalValue;
    } else {
      const char* raw = g_mime_header_get_raw_value(h);
      if (!raw) raw = g_mime_header_get_value(h);
      value = QByteArray(raw ? raw : "");
    }
    // The value as written, folds kept, without the blanks after the colon and the final line end.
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

// Where an object's header starts in what GMime read (its first field), or 0.
qint64 firstHeaderOffset(GMimeObject* object) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (!list || g_mime_header_list_get_count(list) == 0) return 0;
  return g_mime_header_get_offset(g_mime_header_list_get_header_at(list, 0));
}

// A part's content through GMime's decoding filters.
QByteArray decodedByGMime(GMimeDataWrapper* content) {
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  QByteArray decoded = bytesOf(out);
  g_object_unref(out);
  return decoded;
}

GMimeContentEncoding gmimeEncoding(MCOEncoding encoding) {
  switch (encoding) {
    case MCOEncodingBase64: return GMIME_CONTENT_ENCODING_BASE64;
    case MCOEncodingQuotedPrintable: return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    case MCOEncodingUUEncode: return GMIME_CONTENT_ENCODING_UUENCODE;
    default: return GMIME_CONTENT_ENCODING_DEFAULT;
  }
}

// Decodes a part's content when it is first asked for, from the bytes GMime read (shared, not
// copied), by the encoding this layer read from the part's field: GMime takes some malformed
// values for an encoding ("base64 8bit", an encoded word naming base64) and would turn text
// into garbage, where an encoding that is not one of the known names leaves the content as it
// stands. Base64 is decoded here: GMime's decoder drops the last bytes of a final quantum
// written without its "=" padding, which real bounces have. Encodings GMime's filters must
// handle whole (uuencode with its begin line) are decoded at once, as is content GMime holds
// apart from the bytes it read.
void setContent(MCOAttachment& node, GMimeDataWrapper* content, const ParseState& state) {
  const MCOEncoding encoding = node.encoding();
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  const bool shared = raw && GMIME_IS_STREAM_MEM(raw) && g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(raw)) == state.buffer &&
                      raw->bound_start >= 0 && raw->bound_end >= raw->bound_start &&
                      raw->bound_end <= state.input->bytes.size();
  if (!shared || encoding == MCOEncodingUUEncode) {
    g_mime_data_wrapper_set_encoding(content, gmimeEncoding(encoding));
    node.setData(decodedByGMime(content));
    return;
  }
  const QByteArray bytes = state.input->bytes;
  const qsizetype start = static_cast<qsizetype>(raw->bound_start);
  const qsizetype length = static_cast<qsizetype>(raw->bound_end - raw->bound_start);
  node.setDataDecoder([bytes, start, length, encoding]() -> QByteArray {
    const char* in = bytes.constData() + start;
    if (encoding == MCOEncodingBase64) return MimeChars::decodeBase64(in, length);
    if (encoding != MCOEncodingQuotedPrintable) return QByteArray(in, length);
    GMimeEncoding decoder;
    g_mime_encoding_init_decode(&decoder, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    QByteArray out(static_cast<qsizetype>(g_mime_encoding_outlen(&decoder, static_cast<size_t>(length))), Qt::Uninitialized);
    const size_t n = g_mime_encoding_flush(&decoder, in, static_cast<size_t>(length), out.data());
    out.truncate(static_cast<qsizetype>(n));
    return out;
  });
}

// The charset a header's raw 8-bit text is read in, in this order: the one the message's own
// text declares, when the header decodes cleanly in it (mailers write both in one charset); the
// header's own guess, which prefers the charsets its encoded words name, when the body says no
// more (ASCII, declared or valid UTF-8, or nothing); else a guess over header and body together,
// as a subject or a name alone is too short for the detector.
QByteArray headerCharset(const QList<MCOHeaderField>& fields, const MCOPartPtr& body) {
  QByteArray text = MCOMessageHeader::unlabelledText(fields);
  if (text.isEmpty()) return {};
  const MCOAbstractPart* first = firstBodyText(body);
  if (!first) return {};
  if (QByteArray declared = declaredBodyCharset(body); !declared.isEmpty() && MailCharset::decodesCleanly(text, declared))
    return declared;
  // A body declared UTF-8 is UTF-8, bad bytes and all: it says no more of the header's charset.
  if (MailCharset::effectiveName(first->charset().toLatin1()) == "utf-8") return {};
  const QList<QByteArray> named = MCOMessageHeader::encodedWordCharsets(fields);
  constexpr qsizetype kBodySample = 16 * 1024;
  const QByteArray bodyText = first->data().left(kBodySample);
  if (MailCharset::isAscii(bodyText) || MailCharset::isValidUtf8(bodyText)) return {};
  return MailCharset::guess(text + '\n' + bodyText, named);
}

// "text", "text/" and "/plain" are no type; a field that is absent is not invalid (GMime
// gives the default of its context then).
bool hasInvalidType(const QList<MCOHeaderField>& fields, const MimeHeaderValue& type) {
  bool present = false;
  for (const MCOHeaderField& f : fields)
    if (f.first.trimmed().compare("Content-Type", Qt::CaseInsensitive) == 0) present = true;
  if (!present) return false;
  const qsizetype slash = type.token.indexOf('/');
  return slash <= 0 || slash == type.token.size() - 1;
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
  // An invalid Content-Type is read as text/plain, of the charset it names if any, else
  // us-ascii; only leaves: GMime decides what is a multipart.
  if (part.partType() == MCOPartType::Single && hasInvalidType(fields, type)) {
    part.setMimeType(QStringLiteral("text/plain"));
    if (part.charset().isEmpty()) part.setCharset(QStringLiteral("us-ascii"));
  }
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
  part.setEncoding(encodingForField(firstField(fields, "Content-Transfer-Encoding")));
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
      if (state->parts >= kMaxMimeParts) {
        if (i + 1 < count) state->truncated = true;  // the parts after this one are dropped
        break;
      }
    }
    // A boundary that is missing or never matches leaves GMime all the text in the prologue;
    // it is the body the sender wrote (a bounce's report, say), so it is shown as one.
    if (count == 0) {
      const char* prologue = g_mime_multipart_get_prologue(multipart);
      if (prologue && !QByteArray(prologue).trimmed().isEmpty() && state->parts < kMaxMimeParts) {
        ++state->parts;
        auto text = std::make_shared<MCOAttachment>();
        text->setMimeType(QStringLiteral("text/plain"));
        text->setUniqueID(childId(childPrefix, 0));
        text->setData(QByteArray(prologue));
        node->addPart(text);
      }
    }
    return node;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    auto node = std::make_shared<MCOAbstractMessagePart>();
    describe(*node, object, fields);
    node->setUniqueID(ownId);
    GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (message) {
      const QList<MCOHeaderField> messageFields = fieldsOf(GMIME_OBJECT(message), state);
      node->setMainPart(convertBody(g_mime_message_get_mime_part(message), ownId, depth + 1, state));
      node->setHeader(MCOMessageHeader::headerWithFields(messageFields, headerCharset(messageFields, node->mainPart())));
      state->messageObjects.insert(node.get(), GMIME_OBJECT(message));
    }
    return node;
  }
  auto node = std::make_shared<MCOAttachment>();
  describe(*node, object, fields);
  node->setUniqueID(ownId);
  if (GMIME_IS_PART(object)) {
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) setContent(*node, content, *state);
  }
  return node;
}

// The bytes GMime reads, and the byte array its memory streams see them through.
struct ReadView {
  MimeTreeReaderInput input;
  GByteArray array{};
};

}  // namespace

std::optional<MimeTreeReadResult> MimeTreeReader::read(
    const QByteArray& data, const std::function<QList<MCOPartPtr>(const MimeTreeReadResult&)>& attachedMessagesWanted) {
  if (data.isEmpty()) return std::nullopt;
  ensureGMimeInitialised();
  const auto view = std::make_shared<ReadView>();
  view->input = MimeTreeReaderInput::prepare(data);
  view->array.data = reinterpret_cast<guint8*>(const_cast<char*>(view->input.bytes.constData()));
  view->array.len = static_cast<guint>(view->input.bytes.size());
  const std::shared_ptr<const MimeTreeReaderInput> input(view, &view->input);
  ParseState state;
  state.input = input.get();
  // No warning callback: with one GMime takes slow checking paths, quadratic in a header's
  // length. Header text GMime decodes is never used (this layer decodes the raw fields), so its
  // strict RFC 2047 mode costs nothing and is the faster one.
  GMimeParserOptions* options = g_mime_parser_options_new();
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_STRICT);
  g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  // GMime reads the bytes where they are, not a copy of its own: its streams only read them,
  // and none owns them (the view outlives every object that holds a stream of them).
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(&view->array);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  state.buffer = &view->array;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_object_unref(parser);
  g_object_unref(stream);

  std::optional<MimeTreeReadResult> result;
  if (message) {
    MimeTreeReadResult r;
    const QList<MCOHeaderField> fields = fieldsOf(GMIME_OBJECT(message), &state);
    r.mainPart = convertBody(g_mime_message_get_mime_part(message), {}, 0, &state);
    r.header = MCOMessageHeader::headerWithFields(fields, headerCharset(fields, r.mainPart));
    r.truncated = state.truncated || r.header->isTruncated();
    if (attachedMessagesWanted) {
      // Written out when first asked for; the part holds its GMime message until then.
      for (const MCOPartPtr& part : attachedMessagesWanted(r)) {
        GMimeObject* object = state.messageObjects.value(part.get());
        if (!object) continue;
        std::shared_ptr<GMimeObject> held(GMIME_OBJECT(g_object_ref(object)), [](GMimeObject* o) { g_object_unref(o); });
        part->setDataDecoder([held, input] {
          GMimeStream* out = g_mime_stream_mem_new();
          g_mime_object_write_to_stream(held.get(), nullptr, out);
          QByteArray bytes = bytesOf(out);
          g_object_unref(out);
          return input->shortened.isEmpty() ? bytes : input->restore(std::move(bytes), firstHeaderOffset(held.get()));
        });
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
