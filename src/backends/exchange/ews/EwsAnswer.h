// What an EWS answer says, read in one pass: the response messages' classes, codes and texts in
// order, a SOAP fault with its back-off, and the folders it holds.
#pragma once

#include "backends/exchange/ews/EXFolderModel.h"
#include "backends/exchange/ews/EwsReader.h"

#include <QList>

#include <memory>
#include <optional>

namespace skylark::ews {

struct ResponseMessage {
  QString responseClass;  // "Success", "Warning", "Error"
  QString responseCode;
  QString messageText;
};

struct EwsAnswer {
  Error error;  // unreadable, or what the response check found
  QList<ResponseMessage> messages;
  bool fault = false;
  QString faultString;
  QString faultCode;       // the ResponseCode in the fault's detail
  std::optional<qint64> backOffMs;
  QList<EXFolderModel> folders;  // in answer order; a later record with the same id replaces
  bool sawEnvelope = false;
};

// Reads a whole answer body and runs the response check on it; `also`, when given, hears the
// same reading (a request's own reader), so the answer is parsed once.
EwsAnswer readAnswer(const QByteArray& body, EwsXmlHandler* also = nullptr, EwsReader::Limits limits = {});

// The same reading fed as the answer arrives.
class EwsAnswerStream {
 public:
  explicit EwsAnswerStream(EwsXmlHandler* also = nullptr, EwsReader::Limits limits = {});
  ~EwsAnswerStream();
  Error feed(const char* data, qsizetype size);  // an error stops the reading
  EwsAnswer finish();                            // once, after the last byte

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// A count or size of an answer: a decimal number, 0 when the text is not one.
qint64 countOf(const QString& text);

// A change element of a synchronisation answer: "t:Create", "t:Update", "t:Delete", or another.
enum class ChangeKind { other, create, update, remove };
ChangeKind changeKind(const QString& ns, const QString& local);
ChangeKind changeKind(const XmlName& ns, const XmlName& local);

// The check's verdict: an error for a fault or for exactly one message of class Error.
Error checkResponse(const EwsAnswer& answer);

}  // namespace skylark::ews
