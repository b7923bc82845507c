// One EWS request as a SOAP 1.1 envelope: "soap" and "t" on the root, the operation in the body
// with the messages namespace as its default and "t" again, its children in the order added.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>
#include <utility>

namespace skylark::ews {

struct XmlElement {
  QString name;  // "t:BaseShape", or bare for the messages namespace
  QList<QPair<QString, QString>> attributes;
  QString text;
  QList<XmlElement> children;

  XmlElement& add(XmlElement child) {
    children.append(std::move(child));
    return children.last();
  }
  static XmlElement withText(QString name, QString text) {
    XmlElement e;
    e.name = std::move(name);
    e.text = std::move(text);
    return e;
  }
  static XmlElement withAttribute(QString name, QString attribute, QString value) {
    XmlElement e;
    e.name = std::move(name);
    e.attributes.append({std::move(attribute), std::move(value)});
    return e;
  }
};

class EXEnvelope {
 public:
  // The operation element; attributes are set on it in the order given.
  XmlElement& addOperation(const QString& name, QList<QPair<QString, QString>> attributes = {});
  XmlElement& operation() { return operation_; }
  // The bytes sent: UTF-8, no pretty printing.
  QByteArray xmlData() const;
  // The operation's name, for log lines (which never hold the envelope's contents).
  QString operationName() const { return operation_.name; }

 private:
  friend class EnvelopeWriter;
  XmlElement operation_;
  QByteArray written_;  // the whole envelope, when an EnvelopeWriter made it
};

// An envelope written straight into one buffer, for the large batches of item changes: the same
// bytes the element tree gives, without building the tree. The caller appends the operation's
// children as markup and escaped values; a value with a character the general writer treats
// otherwise (a control or non-ASCII character) is refused, and the caller builds the tree instead.
class EnvelopeWriter {
 public:
  // The operation's attributes are written in the order given (names and values plain ASCII).
  EnvelopeWriter(const char* operation, qsizetype reserve, std::initializer_list<std::pair<const char*, const char*>> attributes = {});
  EnvelopeWriter& markup(const char* bytes) {
    out_.append(bytes);
    return *this;
  }
  // An attribute value or text, escaped as the general writer escapes it; false when refused.
  bool value(const QString& text);
  EXEnvelope take();

 private:
  QString operation_;
  QByteArray out_;
};

// The element forms several requests share.
XmlElement baseShape(int code);
XmlElement folderIds(const QStringList& ids);
// A list element of one child per id, each with the attribute "Id".
XmlElement idList(const QString& listName, const QString& elementName, const QStringList& ids);
// "t:DistinguishedFolderId" or "t:FolderId" with the attribute "Id".
XmlElement folderReference(const QString& idOrName, bool distinguished);
// An element holding one child.
XmlElement named(const QString& name, XmlElement child);
// The GetFolder request for one folder id or distinguished name.
EXEnvelope getFolderEnvelope(const QString& idOrName, bool distinguished);

}  // namespace skylark::ews
