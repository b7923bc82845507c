// A streaming reader of EWS answers over libxml2's SAX2 push parser: no network, no entities, no
// DOCTYPE, elements at most 64 deep and at most 1 MiB of text each. Names reach the handler as
// namespace and local name. A malformed or early-ended answer is an error, and a handler must use
// nothing it read unless finish() answers none.
#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QVarLengthArray>
#include <QString>

#include <memory>

namespace skylark::ews {

// An element's attributes: local name -> value (EWS attributes carry no prefix). Elements carry
// a few, so they are kept in order in a small array and found by comparison.
class XmlAttributes {
 public:
  bool isEmpty() const { return entries_.isEmpty(); }
  qsizetype size() const { return entries_.size(); }
  void reserve(qsizetype n) { entries_.reserve(n); }
  // A name given twice keeps its last value.
  void insert(const QString& name, const QString& value) {
    for (auto& e : entries_)
      if (e.first == name) {
        e.second = value;
        return;
      }
    entries_.append({name, value});
  }
  bool contains(QStringView name) const {
    for (const auto& e : entries_)
      if (e.first == name) return true;
    return false;
  }
  QString value(QStringView name) const {
    for (const auto& e : entries_)
      if (e.first == name) return e.second;
    return {};
  }

 private:
  QVarLengthArray<std::pair<QString, QString>, 4> entries_;
};

class EwsXmlHandler {
 public:
  virtual ~EwsXmlHandler() = default;
  virtual void startElement(const QString& ns, const QString& local, const XmlAttributes& attributes) = 0;
  // The element's own text (its direct character data) comes with its end.
  virtual void endElement(const QString& ns, const QString& local, const QString& text) = 0;
  // Asked after an element's start: true hands its direct text to takeText as it arrives, neither
  // kept nor bounded by the text limit (the handler bounds it), and its end comes with no text.
  virtual bool streamsText(const QString& /*ns*/, const QString& /*local*/) { return false; }
  // An error stops the reading with it.
  virtual Error takeText(const char* /*data*/, qsizetype /*size*/) { return {}; }
};

class EwsReader {
 public:
  struct Limits {
    int maxDepth = 64;
    qsizetype maxTextBytes = 1024 * 1024;
  };
  // The bound of an answer that carries whole messages: the Base64 text of one message of
  // kMaxMessageBytes (with its line breaks), as one element.
  static constexpr qsizetype kMaxMessageBytes = 20 * 1024 * 1024;
  static constexpr qsizetype kMessageTextBytes = 28 * 1024 * 1024;
  static Limits forMessages() { return Limits{64, kMessageTextBytes}; }
  EwsReader(EwsXmlHandler& handler, Limits limits);
  explicit EwsReader(EwsXmlHandler& handler) : EwsReader(handler, Limits{}) {}
  ~EwsReader();

  // Bytes as they come; an error stops the reading (later feeds answer it again).
  Error feed(const char* data, qsizetype size);
  // The end of the answer: none only when the document was whole and well formed.
  Error finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// An error of the Exchange client with the given text.
Error ewsError(const QString& text, QVariantMap info = {});

}  // namespace skylark::ews
