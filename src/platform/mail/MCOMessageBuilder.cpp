// Building an RFC 822 message with GMime.
#include "platform/mail/MCOMessageBuilder.h"

#include "platform/mail/GMimeRuntime.h"
#include "platform/mail/HeaderValue.h"
#include "platform/mail/MailCharset.h"
#include "platform/mail/SLProxy.h"

#include "platform/mail/GMimeHeaders.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace skylark {

namespace {

// GObject references released at scope end.
template <typename T>
struct Ref {
  // Takes over the one reference it is given without adding another, and may hold null. Copying is
  // barred because two holders would release the same reference twice.
  T* p = nullptr;
  explicit Ref(T* object) : p(object) {}
  ~Ref() { if (p) g_object_unref(p); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p; }
};

// CRLF pairs go first; turning lone CRs into LF before that would make two line ends of each pair.
// "a\r\nb\rc" becomes "a\nb\nc".
QByteArray lfOnly(const QByteArray& in) {
  QByteArray out = in;
  out.replace("\r\n", "\n");
  out.replace('\r', '\n');
  return out;
}

// GMime's memory stream copies the bytes, the wrapper keeps its own reference to the stream and
// the part one to the wrapper, so all may be released here. The default encoding marks the bytes
// as not yet transfer-encoded.
void setContent(GMimePart* part, const QByteArray& bytes) {
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
  Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

bool isTextType(const QString& type) { return type.startsWith(QLatin1String("text/")); }

// A text body or text attachment: UTF-8, LF line ends (the writer makes them CRLF), and the
// transfer encoding GMime finds best for 7-bit transport.
GMimePart* textPart(const QString& subtype, const QString& text) {
  GMimePart* part = g_mime_part_new_with_type("text", utf8(subtype).constData());
  setContent(part, lfOnly(text.toUtf8()));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  // GMime picks the encoding by scanning the content, so the content has to be set before this
  // call.
  g_mime_part_set_content_encoding(part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
  return part;
}

// The content of a part kept in a file: read through a file stream while the message is written.
bool setFileContent(GMimePart* part, const QString& path) {
  GError* failure = nullptr;
  GMimeStream* file = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &failure);
  if (!file) {
    if (failure) g_error_free(failure);
    return false;
  }
  // The part keeps the stream through the wrapper, so the file stays open after this scope and is
  // read only when the message is written.
  Ref<GMimeStream> stream(file);
  Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  return true;
}

// Builds one MIME part and hands its reference to the caller. A content path wins over in-memory
// data, and message/rfc822 is tested before the other message types because it must not be given
// base64 or quoted-printable. A file that can't be opened is added to unread and the part is still
// returned, so write decides what to do about it.
GMimePart* attachmentPart(const MCOAttachment& a, bool inlined, QStringList* unread) {
  QString type = a.mimeType();
  if (type.isEmpty() || !type.contains(QLatin1Char('/'))) type = QStringLiteral("application/octet-stream");
  // The check above guarantees a slash, so both halves exist: image/png gives "image" and "png".
  const qsizetype slash = type.indexOf(QLatin1Char('/'));
  GMimePart* part = g_mime_part_new_with_type(utf8(type.left(slash)).constData(), utf8(type.mid(slash + 1)).constData());
  GMimeObject* object = GMIME_OBJECT(part);
  if (!a.contentPath().isEmpty()) {
    // Whatever its type, a file goes as base64: its bytes arrive as they are on disk.
    if (!setFileContent(part, a.contentPath()) && unread) *unread << a.contentPath();
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  } else if (type == QLatin1String("message/rfc822")) {
    // A message stays readable as it is: never base64, line ends made CRLF by the writer.
    const QByteArray bytes = lfOnly(a.data());
    setContent(part, bytes);
    g_mime_part_set_content_encoding(part, MailCharset::isAscii(bytes) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_8BIT);
  } else if (isTextType(type) || type.startsWith(QLatin1String("message/"))) {
    setContent(part, lfOnly(a.data()));
    if (isTextType(type)) {
      // The charset is only a label; the data isn't converted. With none given, the bytes are
      // declared to be UTF-8.
      const QString charset = a.charset().isEmpty() ? QStringLiteral("utf-8") : a.charset();
      g_mime_object_set_content_type_parameter(object, "charset", utf8(charset).constData());
    }
    g_mime_part_set_content_encoding(part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
  } else {
    // Other data keeps its bytes exactly: changing line ends, as is done for text, would damage
    // binary content.
    setContent(part, a.data());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  }
  g_mime_object_set_disposition(object, inlined ? GMIME_DISPOSITION_INLINE : GMIME_DISPOSITION_ATTACHMENT);
  if (!a.filename().isEmpty()) g_mime_part_set_filename(part, utf8(HeaderValue::fileName(a.filename())).constData());
  if (const QString cid = HeaderValue::contentId(a.contentID()); !cid.isEmpty())
    g_mime_part_set_content_id(part, utf8(cid).constData());
  return part;
}

// Adds to the list that the message owns, so target is not released here. An address that is
// empty, holds a space or would be changed by HeaderValue::text is left out without an error.
void addAddresses(GMimeMessage* message, GMimeAddressType type, const QList<MCOAddress>& list) {
  InternetAddressList* target = g_mime_message_get_addresses(message, type);
  for (const MCOAddress& a : list) {
    if (a.mailbox().isEmpty() || HeaderValue::text(a.mailbox()) != a.mailbox() || a.mailbox().contains(QLatin1Char(' '))) continue;
    const QString name = HeaderValue::text(a.displayName());
    InternetAddress* ia = internet_address_mailbox_new(name.isEmpty() ? nullptr : utf8(name).constData(),
                                                       utf8(a.mailbox()).constData());
    internet_address_list_add(target, ia);
    // The list holds its own reference, so the one from creation is dropped.
    g_object_unref(ia);
  }
}

// Writes IDs as References and In-Reply-To want them, such as "<a@x> <b@y>". With no usable ID the
// result is empty and the caller omits the header.
QByteArray idList(const QStringList& ids) {
  QByteArray out;
  for (const QString& id : HeaderValue::msgIds(ids)) {
    if (!out.isEmpty()) out += ' ';
    out += '<' + id.toUtf8() + '>';
  }
  return out;
}

// Keeps the moment and the sender's UTC offset: 10:00 UTC with an offset of 7200 seconds is
// written as 12:00 +0200. The caller releases the result.
GDateTime* toGDateTime(const QDateTime& date) {
  GTimeZone* zone = g_time_zone_new_offset(date.offsetFromUtc());
  GDateTime* utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
  GDateTime* local = g_date_time_to_timezone(utc, zone);
  g_date_time_unref(utc);
  g_time_zone_unref(zone);
  return local;
}

}  // namespace

// Renders into memory. A failure gives an empty array, with the reason in error if the caller
// passed one.
QByteArray MCOMessageBuilder::data(Error* error) {
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  if (Error e = write(out.get()); !e.ok()) {
    if (error) *error = e;
    return {};
  }
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  if (error) *error = Error::none();
  // The byte array belongs to the stream, so its bytes are copied before the stream is released at
  // the end of the scope.
  return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

Error MCOMessageBuilder::writeToFile(const QString& path, qint64* size) {
  // The file is readable by its owner only when created here. An existing file is emptied at once,
  // so a later failure leaves it empty or partly written.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error(kSkylarkErrorDomain, 1, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
  // Buffered: GMime's filters hand the stream small pieces.
  Ref<GMimeStream> file(g_mime_stream_fs_new(fd));
  Ref<GMimeStream> buffered(g_mime_stream_buffer_new(file.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
  Error e = write(buffered.get());
  // write can succeed while the last block is still in the buffer, so an error such as a full disk
  // may show only at this flush. The size below is right only after it.
  if (e.ok() && g_mime_stream_flush(buffered.get()) != 0)
    e = Error(kSkylarkErrorDomain, 1, QStringLiteral("cannot write %1").arg(path));
  if (e.ok() && size) *size = g_mime_stream_tell(file.get());
  return e;
}

// Does the rendering for data and writeToFile: fills in the header, builds the tree of parts, then
// writes it all to out. A missing message ID or date is stored in header_ as well, so a second
// call writes the same values.
Error MCOMessageBuilder::write(GMimeStream* out) {
  ensureGMimeInitialised();
  MCOMessageHeader& h = *header_;
  // A Message-ID that is not one (a control, a space, no "@") is never written: it could end the
  // line and start a field of its own.
  if (!HeaderValue::msgId(h.messageID())) h.setMessageID(SLProxy::shared().messageId());
  if (!h.date().isValid()) h.setDate(QDateTime::currentDateTime());

  Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  GMimeMessage* m = message.get();
  GMimeObject* mo = GMIME_OBJECT(m);
  // Addresses first: adding them rewrites the message's header list in this GMime version.
  if (h.from()) addAddresses(m, GMIME_ADDRESS_TYPE_FROM, {*h.from()});
  if (h.sender()) addAddresses(m, GMIME_ADDRESS_TYPE_SENDER, {*h.sender()});
  addAddresses(m, GMIME_ADDRESS_TYPE_REPLY_TO, h.replyTo());
  addAddresses(m, GMIME_ADDRESS_TYPE_TO, h.to());
  addAddresses(m, GMIME_ADDRESS_TYPE_CC, h.cc());
  addAddresses(m, GMIME_ADDRESS_TYPE_BCC, h.bcc());
  if (h.hasSubject()) g_mime_message_set_subject(m, utf8(HeaderValue::text(h.subject())).constData(), "utf-8");
  g_mime_message_set_message_id(m, utf8(h.messageID()).constData());
  GDateTime* date = toGDateTime(h.date());
  g_mime_message_set_date(m, date);
  g_date_time_unref(date);
  if (const QByteArray refs = idList(h.references()); !refs.isEmpty()) g_mime_object_set_header(mo, "References", refs.constData(), nullptr);
  if (const QByteArray irt = idList(h.inReplyTo()); !irt.isEmpty()) g_mime_object_set_header(mo, "In-Reply-To", irt.constData(), nullptr);
  // Kept in lower case because names are compared after toLower. An extra header with one of these
  // names would otherwise appear twice or contradict the structure built below.
  static const QStringList typed = {"from", "sender", "reply-to", "to", "cc", "bcc", "subject", "message-id", "date",
                                    "references", "in-reply-to", "mime-version", "content-type",
                                    "content-transfer-encoding", "content-disposition"};
  for (const auto& [name, value] : h.extraHeaders()) {
    if (typed.contains(name.toLower())) continue;  // those come from the typed fields
    // Keeps only visible ASCII without the colon, which would end the name early: "X-A: b" becomes
    // "X-Ab". A name with nothing left is skipped.
    QByteArray safeName;
    for (char c : utf8(name))
      if (c > 32 && c < 127 && c != ':') safeName += c;
    if (safeName.isEmpty()) continue;
    const QString oneLine = HeaderValue::text(value);
    g_mime_object_append_header(mo, safeName.constData(), utf8(oneLine).constData(), "utf-8");
  }

  // The body tree, leaving out levels that would hold a single part.
  QStringList unread;
  // With everything present the tree is mixed(alternative(plain, related(html, related parts)),
  // attachments). body carries one reference throughout, handed on each time a level is wrapped
  // around it.
  GMimeObject* body = nullptr;
  QList<MCOAttachmentPtr> attachments = attachments_;
  if (html_) {
    GMimeObject* htmlNode = GMIME_OBJECT(textPart(QStringLiteral("html"), *html_));
    if (!related_.isEmpty()) {
      GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
      g_mime_object_set_content_type_parameter(GMIME_OBJECT(related), "type", "text/html");
      g_mime_multipart_add(related, htmlNode);
      // A multipart takes its own reference to what is added, so ours is dropped after each add.
      g_object_unref(htmlNode);
      for (const MCOAttachmentPtr& a : related_) {
        if (!a) continue;
        GMimePart* p = attachmentPart(*a, true, &unread);
        g_mime_multipart_add(related, GMIME_OBJECT(p));
        g_object_unref(p);
      }
      htmlNode = GMIME_OBJECT(related);
    }
    if (text_) {
      GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
      GMimePart* plain = textPart(QStringLiteral("plain"), *text_);
      // Plain text goes before HTML, because readers of multipart/alternative prefer the last form
      // they can show.
      g_mime_multipart_add(alternative, GMIME_OBJECT(plain));
      g_object_unref(plain);
      g_mime_multipart_add(alternative, htmlNode);
      g_object_unref(htmlNode);
      body = GMIME_OBJECT(alternative);
    } else {
      body = htmlNode;
    }
  } else {
    if (text_) body = GMIME_OBJECT(textPart(QStringLiteral("plain"), *text_));
    attachments += related_;  // nothing refers to them without HTML; they are not lost
  }
  // Done after the related parts may have been appended, so null entries from either list are gone
  // before the loop below dereferences them.
  attachments.removeAll(nullptr);
  GMimeObject* root = body;
  if (!attachments.isEmpty()) {
    // Attachments get a multipart even when there is no body. The report type takes effect only
    // here, so without attachments it is not written.
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype(reportType_.isEmpty() ? "mixed" : "report");
    if (!reportType_.isEmpty())
      g_mime_object_set_content_type_parameter(GMIME_OBJECT(mixed), "report-type", utf8(HeaderValue::text(reportType_)).constData());
    if (body) {
      g_mime_multipart_add(mixed, body);
      g_object_unref(body);
    }
    for (const MCOAttachmentPtr& a : attachments) {
      GMimePart* p = attachmentPart(*a, a->isInlineAttachment(), &unread);
      g_mime_multipart_add(mixed, GMIME_OBJECT(p));
      g_object_unref(p);
    }
    root = GMIME_OBJECT(mixed);
  }
  // With no text, HTML or attachments the message still gets a body, an empty text/plain part.
  if (!root) root = GMIME_OBJECT(textPart(QStringLiteral("plain"), QString()));
  g_mime_message_set_mime_part(m, root);
  g_object_unref(root);

  // Checked once the whole tree is built, so a single error names all the unreadable files, and
  // before any byte reaches out.
  if (!unread.isEmpty())
    return Error(kSkylarkErrorDomain, 2, QStringLiteral("cannot read %1").arg(unread.join(QStringLiteral(", "))));
  GMimeFormatOptions* format = g_mime_format_options_new();
  // Mail needs CRLF line ends; text content was brought to LF earlier so that this conversion
  // meets one form only.
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  const ssize_t written = g_mime_object_write_to_stream(mo, format, out);
  g_mime_format_options_free(format);
  if (written <= 0) return Error(kSkylarkErrorDomain, 1, QStringLiteral("cannot render the message"));
  return Error::none();
}

}  // namespace skylark
