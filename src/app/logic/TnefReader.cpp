// libytnef parses from memory; this side only picks the fields out of its structures, each read
// bounded by the sizes libytnef reports.
#include "app/logic/TnefReader.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/logic/RtfReader.h"
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MailCharset.h"

extern "C" {
#include <ytnef.h>
}

namespace skylark {
namespace {

constexpr unsigned kSenderSmtpAddress = 0x5D01;
constexpr WORD kRenderFile = 1;

variableLength* findProperty(MAPIProps* props, unsigned type, unsigned id) {
  variableLength* v = MAPIFindProperty(props, PROP_TAG(type, id));
  if (v == MAPI_UNDEFINED || !v || !v->data || v->size <= 0) return nullptr;
  return v;
}

QByteArray bytesOf(const variableLength& v) {
  if (!v.data || v.size <= 0) return {};
  return QByteArray(reinterpret_cast<const char*>(v.data), v.size);
}

// An 8-bit string property or field: up to its first NUL, in the sender's code page (or UTF-8).
QString string8(const QByteArray& raw) {
  const qsizetype nul = raw.indexOf('\0');
  return MailCharset::decodeUnlabelled(nul >= 0 ? raw.left(nul) : raw);
}

QString unicodeString(const QByteArray& raw) {
  QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
  const qsizetype nul = s.indexOf(QChar(0));
  return nul >= 0 ? s.left(nul) : s;
}

// A string property in either of its forms; null when absent.
QString stringProperty(MAPIProps* props, unsigned id) {
  if (auto* v = findProperty(props, PT_UNICODE, id)) return unicodeString(bytesOf(*v));
  if (auto* v = findProperty(props, PT_STRING8, id)) return string8(bytesOf(*v));
  return {};
}

// The sender's clock time without a zone: read as local time; year 0 means none.
QDateTime dateOf(const dtr& d) {
  if (d.wYear == 0) return {};
  const QDate day(d.wYear, d.wMonth, d.wDay);
  const QTime time(d.wHour, d.wMinute, d.wSecond);
  if (!day.isValid() || !time.isValid()) return {};
  return QDateTime(day, time, Qt::LocalTime);
}

// An HTML body in the charset its own markup declares (a meta charset or a content type in its
// head), else ISO Latin 1.
QString htmlOf(const QByteArray& raw) {
  const qsizetype nul = raw.indexOf('\0');
  const QByteArray bytes = nul >= 0 ? raw.left(nul) : raw;
  const QByteArray head = bytes.left(4096).toLower();
  qsizetype at = head.indexOf("charset=");
  if (at >= 0) {
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    qsizetype end = at;
    while (end < head.size() && (std::isalnum(uchar(head[end])) || head[end] == '-' || head[end] == '_' || head[end] == ':' ||
                                  head[end] == '.'))
      ++end;
    const QByteArray declared = head.mid(at, end - at);
    if (!declared.isEmpty() && MailCharset::isKnown(declared)) return MailCharset::decode(bytes, declared);
  }
  return QString::fromLatin1(bytes);
}

// The name an embedded file is given: its long name, else its display name, else its title,
// spaces made "_"; "Untitled Attachment" when none is known (numbered later by the message's
// naming, which keeps one file per name).
QString fileNameOf(Attachment* a) {
  QString name = stringProperty(&a->MAPI, PR_ATTACH_LONG_FILENAME);
  if (name.isEmpty()) name = stringProperty(&a->MAPI, PR_DISPLAY_NAME);
  if (name.isEmpty()) name = string8(bytesOf(a->Title));
  name.replace(QLatin1Char(' '), QLatin1Char('_'));
  return name.isEmpty() ? QStringLiteral("Untitled Attachment") : name;
}

// The down-level sender: four 16-bit fields, the display name and the address ("SMTP:a@b").
void readFromTriple(const QByteArray& raw, TnefMessage* m) {
  if (raw.size() < 8) return;
  auto word = [&](int at) { return int(quint8(raw[at])) | (int(quint8(raw[at + 1])) << 8); };
  const int nameLen = word(4), addrLen = word(6);
  if (8 + qsizetype(nameLen) + addrLen > raw.size()) return;
  if (m->fromName.isEmpty()) m->fromName = string8(raw.mid(8, nameLen));
  if (m->fromAddress.isEmpty()) {
    QString address = string8(raw.mid(8 + nameLen, addrLen));
    if (address.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive)) address = address.mid(5);
    if (address.contains(QLatin1Char('@'))) m->fromAddress = address;
  }
}

QByteArray rtfBody(MAPIProps* props) {
  variableLength* v = findProperty(props, PT_BINARY, PR_RTF_COMPRESSED);
  if (!v || v->size < 16) return {};
  int size = 0;
  BYTE* out = DecompressRTF(v, &size);
  if (!out) return {};
  QByteArray rtf(reinterpret_cast<const char*>(out), qMax(0, size));
  free(out);
  const qsizetype nul = rtf.indexOf('\0');
  return nul >= 0 ? rtf.left(nul) : rtf;
}

}  // namespace

std::optional<TnefMessage> TnefReader::read(const QByteArray& data) {
  if (data.size() < 6 || data.size() > kMaxInput) return std::nullopt;
  QByteArray copy = data;  // libytnef takes a writable buffer
  TNEFStruct tnef;
  TNEFInitialize(&tnef);
  tnef.Debug = 0;
  if (TNEFParseMemory(reinterpret_cast<BYTE*>(copy.data()), copy.size(), &tnef) < 0) {
    TNEFFree(&tnef);
    return std::nullopt;
  }
  TnefMessage m;
  MAPIProps* props = &tnef.MapiProperties;
  m.subject = stringProperty(props, PR_SUBJECT);
  if (m.subject.isNull()) m.subject = string8(bytesOf(tnef.subject));
  m.fromName = stringProperty(props, PR_SENDER_NAME);
  m.fromAddress = stringProperty(props, kSenderSmtpAddress);
  if (m.fromAddress.isEmpty()) {
    const QString address = stringProperty(props, PR_SENDER_EMAIL_ADDRESS);
    if (address.contains(QLatin1Char('@'))) m.fromAddress = address;
  }
  readFromTriple(bytesOf(tnef.from), &m);
  m.date = dateOf(tnef.dateSent);
  m.body = stringProperty(props, PR_BODY);
  if (m.body.isEmpty()) m.body = string8(bytesOf(tnef.body));
  // A compressed RTF body wins: the HTML property is read only without one.
  m.bodyRTF = rtfBody(props);
  if (m.bodyRTF.isEmpty()) {
    if (auto* v = findProperty(props, PT_BINARY, PR_BODY_HTML)) m.bodyHTML = htmlOf(bytesOf(*v));
    else m.bodyHTML = stringProperty(props, PR_BODY_HTML);
  }

  for (Attachment* a = tnef.starting_attach.next; a; a = a->next) {
    // Files only: embedded messages and OLE objects are left out.
    if (a->RenderData.atyp != kRenderFile && a->RenderData.atyp != 0) continue;
    TnefFileItem item;
    item.data = bytesOf(a->FileData);
    if (item.data.isEmpty())
      if (auto* v = findProperty(&a->MAPI, PT_BINARY, PR_ATTACH_DATA_OBJ)) item.data = bytesOf(*v);
    if (item.data.isEmpty()) continue;
    item.fileName = fileNameOf(a);
    m.fileItems.append(std::move(item));
  }
  TNEFFree(&tnef);
  return m;
}

std::optional<TnefMessage> TnefReader::readFile(const QString& path) {
  QFile file(path);
  if (QFileInfo(path).size() > kMaxInput || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return read(file.readAll());
}

TnefReader::Bodies TnefReader::bodies(const TnefMessage& message) {
  Bodies b;
  b.html = message.bodyHTML;
  if (!message.body.isEmpty()) {
    b.text = message.body;
    if (b.html.isEmpty()) b.html = RtfReader::htmlForText(b.text);
  }
  if (b.text.isEmpty() && !message.bodyRTF.isEmpty()) {
    if (auto doc = RtfReader::read(message.bodyRTF)) {
      b.text = doc->text;
      if (b.html.isEmpty()) b.html = doc->html ? *doc->html : RtfReader::htmlForText(doc->text);
    }
  }
  return b;
}

QByteArray TnefReader::buildMessage(const TnefMessage& message, const QString& messageId, QString* error) {
  const Bodies b = bodies(message);
  MCOMessageBuilder builder;
  auto header = builder.header();
  header->setSubject(message.subject);
  header->setMessageID(messageId);
  if (message.date.isValid()) header->setDate(message.date);
  if (!message.fromAddress.isEmpty())
    header->setFrom(MCOAddress::addressWithDisplayName(message.fromName, message.fromAddress));
  builder.setHTMLBody(b.html.isEmpty() ? QString() : b.html);
  builder.setTextBody(b.text.isEmpty() ? QString() : b.text);
  for (const TnefFileItem& item : message.fileItems)
    builder.addAttachment(MCOAttachment::attachmentWithData(item.data, item.fileName));
  Error err;
  QByteArray data = builder.data(&err);
  if (data.isEmpty() && error) *error = err.description.isEmpty() ? QStringLiteral("Cannot build message") : err.description;
  return data;
}

}  // namespace skylark
