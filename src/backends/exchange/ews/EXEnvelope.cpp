/*
 * Turns an EWS operation into the bytes of a SOAP envelope by two routes that meet in EXEnvelope.
 * On the general route addOperation starts a tree of XmlElement, the helpers further down fill it,
 * and xmlData walks it with Qt's stream writer. On the fast route EnvelopeWriter appends to one
 * buffer and take() hands that buffer over, so xmlData has nothing left to serialise. A change to
 * the envelope's head or end has to be made in both routes, or their bytes differ.
 */
#include "backends/exchange/ews/EXEnvelope.h"

#include "backends/exchange/ews/EwsNames.h"

#include <QXmlStreamWriter>

namespace skylark::ews {

QString baseShapeType(int code) {
  switch (code) {
    case 1: return QStringLiteral("Default");
    case 2: return QStringLiteral("AllProperties");
    default: return QStringLiteral("IdOnly");
  }
}

namespace {

void write(QXmlStreamWriter& w, const XmlElement& e) {
  w.writeStartElement(e.name);
  for (const auto& [name, value] : e.attributes) w.writeAttribute(name, value);
  // Writing even an empty text would close the start tag, and an element with nothing inside would
  // no longer come out as one self-closing tag.
  if (!e.text.isEmpty()) w.writeCharacters(e.text);
  for (const XmlElement& child : e.children) write(w, child);
  w.writeEndElement();
}

}  // namespace

// An operation set earlier is dropped with its children. The returned reference points into this
// envelope and is valid only as long as the envelope is.
XmlElement& EXEnvelope::addOperation(const QString& name, QList<QPair<QString, QString>> attributes) {
  operation_ = XmlElement{};
  operation_.name = name;
  operation_.attributes = std::move(attributes);
  return operation_;
}

QByteArray EXEnvelope::xmlData() const {
  // Filled only by EnvelopeWriter::take; the tree then holds no more than the operation's name.
  if (!written_.isEmpty()) return written_;
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartDocument();
  // Prefixes are written as names so the bytes are exactly the envelope's format, whatever
  // the writer would choose for namespaces of its own.
  w.writeStartElement(QStringLiteral("soap:Envelope"));
  w.writeAttribute(QStringLiteral("xmlns:soap"), kSoapNs);
  w.writeAttribute(QStringLiteral("xmlns:t"), kTypesNs);
  w.writeStartElement(QStringLiteral("soap:Body"));
  w.writeStartElement(operation_.name);
  w.writeAttribute(QStringLiteral("xmlns"), kMessagesNs);
  w.writeAttribute(QStringLiteral("xmlns:t"), kTypesNs);
  for (const auto& [name, value] : operation_.attributes) w.writeAttribute(name, value);
  if (!operation_.text.isEmpty()) w.writeCharacters(operation_.text);
  for (const XmlElement& child : operation_.children) write(w, child);
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

EnvelopeWriter::EnvelopeWriter(const char* operation, qsizetype reserve,
                               std::initializer_list<std::pair<const char*, const char*>> attributes)
    : operation_(QString::fromLatin1(operation)) {
  static const QByteArray head = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"") +
                                 kSoapNs.toLatin1() + "\" xmlns:t=\"" + kTypesNs.toLatin1() + "\"><soap:Body><";
  static const QByteArray namespaces = QByteArrayLiteral(" xmlns=\"") + kMessagesNs.toLatin1() + "\" xmlns:t=\"" + kTypesNs.toLatin1() + '"';
  out_.reserve(head.size() + namespaces.size() + 64 + reserve);
  out_.append(head).append(operation).append(namespaces);
  // Nothing is escaped here: a quote or an ampersand in a value would break the markup.
  for (const auto& [name, value] : attributes) out_.append(' ').append(name).append("=\"").append(value).append('"');
  out_.append('>');
}

// Escapes one UTF-16 unit at a time and rolls back at the first one outside 0x20 to 0x7e. For
// "R&Dé" the R, the escaped ampersand and the D are appended, then é cuts the buffer back to where
// the value began, so a refusal leaves no partial text. Tab and line feed are refused too.
bool EnvelopeWriter::value(const QString& text) {
  const qsizetype start = out_.size();
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'<': out_.append("&lt;"); continue;
      case u'>': out_.append("&gt;"); continue;
      case u'&': out_.append("&amp;"); continue;
      case u'"': out_.append("&quot;"); continue;
      default: break;
    }
    if (u < 0x20 || u > 0x7e) {
      out_.truncate(start);
      return false;
    }
    out_.append(char(u));
  }
  return true;
}

// Moves the buffer out, so the writer is spent afterwards.
EXEnvelope EnvelopeWriter::take() {
  out_.append("</").append(operation_.toLatin1()).append("></soap:Body></soap:Envelope>\n");  // as the general writer ends
  EXEnvelope envelope;
  envelope.operation_.name = operation_;
  envelope.written_ = std::move(out_);
  return envelope;
}

XmlElement baseShape(int code) { return XmlElement::withText(QStringLiteral("t:BaseShape"), baseShapeType(code)); }

XmlElement idList(const QString& listName, const QString& elementName, const QStringList& ids) {
  XmlElement list;
  list.name = listName;
  for (const QString& id : ids) list.add(XmlElement::withAttribute(elementName, QStringLiteral("Id"), id));
  return list;
}

XmlElement folderIds(const QStringList& ids) { return idList(QStringLiteral("FolderIds"), QStringLiteral("t:FolderId"), ids); }

XmlElement folderReference(const QString& idOrName, bool distinguished) {
  return XmlElement::withAttribute(distinguished ? QStringLiteral("t:DistinguishedFolderId") : QStringLiteral("t:FolderId"),
                                   QStringLiteral("Id"), idOrName);
}

XmlElement named(const QString& name, XmlElement child) {
  XmlElement e;
  e.name = name;
  e.add(std::move(child));
  return e;
}

// For "inbox" and true, the operation holds FolderShape with the base shape AllProperties, then
// FolderIds with one t:DistinguishedFolderId whose Id is "inbox". The shape goes first because the
// EWS schema fixes the order.
EXEnvelope getFolderEnvelope(const QString& idOrName, bool distinguished) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("GetFolder"));
  op.add(named(QStringLiteral("FolderShape"), baseShape(2)));
  op.add(named(QStringLiteral("FolderIds"), folderReference(idOrName, distinguished)));
  return envelope;
}

}  // namespace skylark::ews
