#include "backends/exchange/ews/EwsConnection.h"

namespace skylark::ews {

std::optional<EXFolderModel> EwsConnection::getFolder(const QString& idOrName, bool distinguished, Error* error) {
  const EwsOutcome out = transport_->post(getFolderEnvelope(idOrName, distinguished), false);
  Error e = out.error;
  if (!e && out.answer.folders.size() != 1)
    e = ewsError(QStringLiteral("The server's answer holds no folder %1").arg(idOrName),
                 {{QStringLiteral("folders"), int(out.answer.folders.size())}});
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return out.answer.folders.first();
}

EwsCheckResult EwsConnection::checkAccount() {
  EwsCheckResult result;
  const std::optional<EXFolderModel> inbox = getFolder(QStringLiteral("inbox"), true, &result.error);
  if (!inbox) return result;
  result.method = EwsAuthPolicy::methodName(transport_->policy().learned());
  result.inboxTotal = inbox->totalcount;
  return result;
}

QList<EXResolution> EwsConnection::resolveNames(const QString& text, Error* error) {
  const EwsOutcome out = transport_->post(resolveNamesEnvelope(text), false);
  if (out.error) {
    // Nobody of that name is an answer, not a failure.
    if (out.error.userInfo.value(QStringLiteral("ResponseCode")) == QLatin1String("ErrorNameResolutionNoResults")) return {};
    if (error) *error = out.error;
    return {};
  }
  return out.answer.resolutions;
}

QList<EXMailbox> EwsConnection::expandDL(const QString& mail, Error* error) {
  const EwsOutcome out = transport_->post(expandDLEnvelope(mail), false);
  if (out.error) {
    if (error) *error = out.error;
    return {};
  }
  return out.answer.expansion;
}

}  // namespace skylark::ews
