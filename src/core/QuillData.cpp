// The program's own operations on raw data: MD5 as hex text, decoding as text, XML as indented text.
#include "core/QuillData.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <memory>

namespace skylark::quill {

QString md5(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

std::optional<QString> get_utf8String(const QByteArray& data) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(data);
  if (decoder.hasError()) return std::nullopt;
  return text.isNull() ? QString("") : text;
}

std::optional<QString> get_string(const QByteArray& data) {
  if (auto text = get_utf8String(data)) return text;
  return QString::fromLatin1(data);
}

std::optional<QString> prettyXml(const QByteArray& data) {
  if (data.isEmpty() || data.size() > std::numeric_limits<int>::max()) return std::nullopt;
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      xmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, nullptr,
                    XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET |
                        XML_PARSE_NOBLANKS),
      xmlFreeDoc);
  if (!doc || !xmlDocGetRootElement(doc.get())) return std::nullopt;
  return prettyXml(doc.get());
}

QString prettyXml(_xmlDoc* document) {
  if (!document) return QString("");
  std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(), xmlBufferFree);
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_FORMAT);
  if (!save) return QString("");
  xmlSaveDoc(save, document);
  xmlSaveClose(save);
  return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                           xmlBufferLength(buffer.get()));
}

}  // namespace skylark::quill
