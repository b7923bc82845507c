/*
 * Writes the Autodiscover request and turns the bytes of an answer into an EWS address. EwsReader
 * parses the body and calls PoxHandler for each element, which fills an AutodiscoverAnswer;
 * ewsUrlOf() then picks the address from it or gives the reason there is none. The caller handles
 * the redirect fields itself.
 */
#include "backends/exchange/ews/AutodiscoverAnswer.h"

#include "backends/exchange/ews/EwsReader.h"

#include <QStringList>
#include <QUrl>

namespace skylark::ews {

QByteArray autodiscoverRequest(const QString& mail) {
  // The address goes into XML text, where a bare "&" or "<" would break the document.
  QString escaped = mail.toHtmlEscaped();
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Autodiscover xmlns=\"%1\"><Request><EMailAddress>%2"
                        "</EMailAddress><AcceptableResponseSchema>%3</AcceptableResponseSchema></Request></Autodiscover>")
      .arg(kAutodiscoverRequestNs, escaped, kAutodiscoverResponseNs)
      .toUtf8();
}

namespace {

// path_ holds the names of the open elements from the root down. protocolDepth_ is its length at
// the open Protocol element, or 0 outside one, and type_ and url_ gather that section's values
// until it closes.
class PoxHandler final : public EwsXmlHandler {
 public:
  explicit PoxHandler(AutodiscoverAnswer& answer) : a_(answer) {}
  bool rootSeen = false;
  bool rootIsAutodiscover = false;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes&) override {
    if (!rootSeen) {
      rootSeen = true;
      rootIsAutodiscover = local == QLatin1String("Autodiscover");
    }
    path_.append(local);
    if (ns == kAutodiscoverResponseNs && local == QLatin1String("Protocol")) {
      protocolDepth_ = path_.size();
      type_.clear();
      url_.reset();
    }
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    const bool own = ns == kAutodiscoverResponseNs;
    // path_ still contains the closing element here. With Protocol at depth 4, its direct children
    // close at depth 5, and anything deeper is ignored.
    if (own && protocolDepth_ && path_.size() == protocolDepth_ + 1) {
      if (local == QLatin1String("Type")) type_ = text.trimmed();
      else if (local == QLatin1String("EwsUrl") && !url_) url_ = text.trimmed();
    } else if (own && protocolDepth_ && path_.size() == protocolDepth_) {
      protocolDepth_ = 0;
      // Decided when the section closes, so Type and EwsUrl may come in either order. The first
      // section of each type that has an EwsUrl wins.
      if (url_ && type_ == QLatin1String("EXPR") && !a_.exprUrl) a_.exprUrl = url_;
      if (url_ && type_ == QLatin1String("EXCH") && !a_.exchUrl) a_.exchUrl = url_;
    } else if (own && local == QLatin1String("Action")) {
      a_.action = text.trimmed();
    } else if (own && local == QLatin1String("RedirectAddr")) {
      a_.redirectAddr = text.trimmed();
    } else if (own && local == QLatin1String("RedirectUrl")) {
      a_.redirectUrl = text.trimmed();
    } else if (local == QLatin1String("ErrorCode")) {
      // Taken in any namespace, unlike the fields above; Message is such a common name that it
      // must sit directly under Error.
      a_.errorCode = text.trimmed();
    } else if (local == QLatin1String("Message") && path_.size() >= 2 && path_.at(path_.size() - 2) == QLatin1String("Error")) {
      a_.errorMessage = text.trimmed();
    }
    // Must stay last, as the depth and parent tests above count the element being closed.
    path_.removeLast();
  }

 private:
  AutodiscoverAnswer& a_;
  QStringList path_;
  qsizetype protocolDepth_ = 0;
  QString type_;
  std::optional<QString> url_;
};

}  // namespace

AutodiscoverAnswer readAutodiscoverAnswer(const QByteArray& body) {
  AutodiscoverAnswer answer;
  PoxHandler handler(answer);
  // An Autodiscover answer is a few kilobytes; nothing in it needs deep nesting or long text.
  EwsReader reader(handler, EwsReader::Limits{32, 64 * 1024});
  Error e = reader.feed(body.constData(), body.size());
  // Reached only if feeding went well; the end of the document is checked here.
  if (!e) e = reader.finish();
  if (!e && !handler.rootIsAutodiscover) e = ewsError(QStringLiteral("The answer is not an Autodiscover document"));
  if (e) {
    // A fresh object, so fields gathered before the error do not reach the caller.
    AutodiscoverAnswer failed;
    failed.error = e;
    return failed;
  }
  return answer;
}

bool isAbsoluteHttps(const QString& text) {
  // Strict parsing rejects malformed text instead of repairing it. The scheme may be in capitals;
  // a relative path has none and fails.
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

std::optional<QString> ewsUrlOf(const AutodiscoverAnswer& answer, QString* why) {
  if (answer.error) {
    if (why) *why = answer.error.description;
    return std::nullopt;
  }
  QStringList refused;
  // An external address that is not https does not end the search: if the internal one is https,
  // it is returned and the refusal is dropped.
  for (const std::optional<QString>& url : {answer.exprUrl, answer.exchUrl}) {
    if (!url) continue;
    if (isAbsoluteHttps(*url)) return *url;
    // An empty, relative or plain-http address would leave an endpoint no request can use safely.
    refused << (url->isEmpty() ? QStringLiteral("an empty EWS address") : QStringLiteral("the EWS address \"%1\", not https").arg(*url));
  }
  // Refused addresses are the most telling reason, then the server's own error code, then the
  // plain lack of an address.
  if (why) {
    if (!refused.isEmpty()) *why = refused.join(QStringLiteral(", "));
    else if (!answer.errorCode.isEmpty()) *why = QStringLiteral("error %1 %2").arg(answer.errorCode, answer.errorMessage).trimmed();
    else *why = QStringLiteral("no EWS address");
  }
  return std::nullopt;
}

}  // namespace skylark::ews
