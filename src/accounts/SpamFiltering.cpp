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

#include <optional>

namespace skylark {

Error SpamMover::MoveMessages(const std::shared_ptr<AccountModel>&, const QList<std::shared_ptr<LightModel>>&,
                              const std::shared_ptr<FolderModel>&) {
  return Error(kSkylarkErrorDomain, 30000, QStringLiteral("Messages cannot be moved yet."));
}

namespace {

// The filter in force when new mail is to be judged, and the Spam folder it goes to; none when
// the preference is off, no filter is there or the account has no Spam folder.
struct Judge {
  std::shared_ptr<const NewMailServices> services;
  std::shared_ptr<SpamFilter> filter;
  FolderPtr spamFolder;
};

std::optional<Judge> judgeFor(const std::shared_ptr<AccountModel>& account) {
  Judge j;
  j.services = NewMailServices::shared();
  if (!j.services->preferences->PrefUseSpamSieve()) return std::nullopt;
  // Judged spam means moved there: with no Spam folder a message would leave the new mail and
  // stay in the inbox unannounced, so nothing is asked at all.
  j.spamFolder = account->GetStandardFolder(kFolderSpam);
  if (!j.spamFolder) return std::nullopt;
  j.filter = j.services->spam;
  if (!j.filter) {
    if (auto logic = Logic::sharedLogic()) j.filter = logic->sharedSpam();
  }
  if (!j.filter) return std::nullopt;
  return j;
}

// One call for the whole batch where the filter takes batches (a filter that is a program of its
// own starts once, not once a message); those above the line move, as one operation.
QList<LightModelPtr> judge(const std::shared_ptr<AccountModel>& account, const Judge& j, const QList<LightModelPtr>& judged,
                           const QList<QByteArray>& texts) {
  QList<LightModelPtr> spam;
  if (texts.isEmpty()) return spam;
  QList<qint64> scores;
  if (auto* batch = dynamic_cast<SpamBatchScoring*>(j.filter.get())) scores = batch->getScoresForMessages(texts);
  else
    for (const QByteArray& text : texts) scores << j.filter->getScoreForMessage(text);
  for (qsizetype i = 0; i < judged.size() && i < scores.size(); ++i) {
    Const::Test([&] { return QStringLiteral("FilterSpam %1 %2").arg(scores[i]).arg(quill::Crop(judged[i]->subjectString(), 10)); });
    if (scores[i] > SpamFiltering::kSpamAbove) spam.append(judged[i]);
  }
  if (spam.isEmpty()) return spam;
  if (Error e = j.services->mover->MoveMessages(account, spam, j.spamFolder)) {
    qWarning("[***ERROR***] FilterSpam %s %s", qPrintable(account->mail()), qPrintable(e.description));
    return {};
  }
  return spam;
}

}  // namespace

bool SpamFiltering::Judges(const std::shared_ptr<AccountModel>& account) { return account && judgeFor(account).has_value(); }

QList<std::shared_ptr<LightModel>> SpamFiltering::FilterSpam(const std::shared_ptr<AccountModel>& account,
                                                             const QList<std::shared_ptr<LightModel>>& messages) {
  if (!account || messages.isEmpty()) return {};
  const std::optional<Judge> j = judgeFor(account);
  if (!j) return {};
  QList<std::shared_ptr<LightModel>> judged;
  QList<QByteArray> texts;
  for (const auto& message : messages) {
    if (!message) continue;
    const std::optional<QByteArray> raw = account->GetRfcLm(*message);
    if (!raw || raw->isEmpty()) continue;
    judged << message;
    texts << *raw;
  }
  return judge(account, *j, judged, texts);
}

QList<std::shared_ptr<LightModel>> SpamFiltering::FilterSpam(const std::shared_ptr<AccountModel>& account,
                                                             const QList<std::shared_ptr<LightModel>>& messages,
                                                             const QList<QByteArray>& texts) {
  if (!account || messages.isEmpty()) return {};
  const std::optional<Judge> j = judgeFor(account);
  if (!j) return {};
  QList<std::shared_ptr<LightModel>> judged;
  QList<QByteArray> kept;
  for (qsizetype i = 0; i < messages.size() && i < texts.size(); ++i) {
    if (!messages[i] || texts[i].isEmpty()) continue;
    judged << messages[i];
    kept << texts[i];
  }
  return judge(account, *j, judged, kept);
}

}  // namespace skylark
