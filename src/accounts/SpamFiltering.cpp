// Scoring new mail with the outside spam filter and moving the spam.
#include "accounts/SpamFiltering.h"

#include "accounts/AccountModel.h"
#include "accounts/NewMailNotifier.h"
#include "core/Const.h"
#include "core/Logic.h"
#include "core/QuillString.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

Error SpamMover::MoveMessages(const std::shared_ptr<AccountModel>&, const QList<std::shared_ptr<LightModel>>&,
                              const std::shared_ptr<FolderModel>&) {
  return Error(kSkylarkErrorDomain, 30000, QStringLiteral("Messages cannot be moved yet."));
}

QList<std::shared_ptr<LightModel>> SpamFiltering::FilterSpam(const std::shared_ptr<AccountModel>& account,
                                                             const QList<std::shared_ptr<LightModel>>& messages) {
  QList<std::shared_ptr<LightModel>> spam;
  if (!account || messages.isEmpty()) return spam;
  const auto services = NewMailServices::shared();
  if (!services->preferences->PrefUseSpamSieve()) return spam;
  // Judged spam means moved there: with no Spam folder a message would leave the new mail and
  // stay in the inbox unannounced, so nothing is asked at all.
  const FolderPtr spamFolder = account->GetStandardFolder(kFolderSpam);
  if (!spamFolder) return spam;
  std::shared_ptr<SpamFilter> filter = services->spam;
  if (!filter) {
    if (auto logic = Logic::sharedLogic()) filter = logic->sharedSpam();
  }
  if (!filter) return spam;
  for (const auto& message : messages) {
    if (!message) continue;
    const std::optional<QByteArray> raw = account->GetRfcLm(*message);
    const qint64 score = raw && !raw->isEmpty() ? filter->getScoreForMessage(*raw) : 0;
    Const::Test([&] { return QStringLiteral("FilterSpam %1 %2").arg(score).arg(quill::Crop(message->subjectString(), 10)); });
    if (score > kSpamAbove) spam.append(message);
  }
  if (spam.isEmpty()) return spam;
  if (Error e = services->mover->MoveMessages(account, spam, spamFolder)) {
    qWarning("[***ERROR***] FilterSpam %s %s", qPrintable(account->mail()), qPrintable(e.description));
    return {};
  }
  return spam;
}

}  // namespace skylark
