// Scoring new mail with the outside spam filter and moving the spam.
#include "accounts/SpamFiltering.h"

#include "accounts/AccountModel.h"
#include "accounts/NewMailNotifier.h"
#include "core/Const.h"
#include "core/Logic.h"
#include "core/SpamBatchScoring.h"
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
  // The texts first, then one call for the whole batch where the filter takes batches (a filter
  // that is a program of its own starts once, not once a message).
  QList<std::shared_ptr<LightModel>> judged;
  QList<QByteArray> texts;
  for (const auto& message : messages) {
    if (!message) continue;
    const std::optional<QByteArray> raw = account->GetRfcLm(*message);
    if (!raw || raw->isEmpty()) continue;
    judged << message;
    texts << *raw;
  }
  if (texts.isEmpty()) return spam;
  QList<qint64> scores;
  if (auto* batch = dynamic_cast<SpamBatchScoring*>(filter.get())) scores = batch->getScoresForMessages(texts);
  else
    for (const QByteArray& text : texts) scores << filter->getScoreForMessage(text);
  for (qsizetype i = 0; i < judged.size() && i < scores.size(); ++i) {
    Const::Test([&] { return QStringLiteral("FilterSpam %1 %2").arg(scores[i]).arg(quill::Crop(judged[i]->subjectString(), 10)); });
    if (scores[i] > kSpamAbove) spam.append(judged[i]);
  }
  if (spam.isEmpty()) return spam;
  if (Error e = services->mover->MoveMessages(account, spam, spamFolder)) {
    qWarning("[***ERROR***] FilterSpam %s %s", qPrintable(account->mail()), qPrintable(e.description));
    return {};
  }
  return spam;
}

}  // namespace skylark
