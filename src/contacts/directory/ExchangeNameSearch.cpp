/*
 * Asks the Exchange directories for one text at a time and delivers a single merged list. search()
 * registers a Search and sends the requests, answered() files the results by account, and end()
 * removes the entry and delivers. An id missing from searches_ means the search is over, so late
 * answers are dropped.
 */
#include "contacts/directory/ExchangeNameSearch.h"

#include <QSet>

#include "platform/foundation/MainQueue.h"

namespace skylark {

std::uint64_t ExchangeNameSearch::search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) {
  // The newest text wins: a search still waiting ends now, with nothing.
  const QList<std::uint64_t> older = searches_.keys();
  // Walks a copy of the ids, because end() takes entries out of searches_.
  for (std::uint64_t id : older) end(id, true);
  const QList<std::shared_ptr<ews::ExchangeDirectory>> directories = directories_ ? directories_() : QList<std::shared_ptr<ews::ExchangeDirectory>>{};
  const QString wanted = text.trimmed();
  // Here done runs before search() returns. The 0 returned names no search, as real ids start at
  // 1.
  if (wanted.isEmpty() || directories.isEmpty()) {
    if (done) done({});
    return 0;
  }
  const std::uint64_t id = ++next_;
  auto search = std::make_shared<Search>();
  search->done = std::move(done);
  search->answers.resize(directories.size());
  // The full count and the entry are in place before the first request, so an early answer finds
  // its search and cannot end it too soon.
  search->waiting = int(directories.size());
  searches_.insert(id, search);
  for (qsizetype slot = 0; slot < directories.size(); ++slot) {
    const std::shared_ptr<ews::ExchangeDirectory>& directory = directories[slot];
    if (!directory) {
      --search->waiting;
      continue;
    }
    const std::uint64_t call = directory->resolve(wanted, [weak = weak_from_this(), id, slot](Error error, QList<ews::EXResolution> found) {
      if (const auto self = weak.lock()) self->answered(id, slot, error, found);
    });
    search->calls.append({directory, call});
  }
  if (search->waiting == 0) end(id, true);
  return id;
}

void ExchangeNameSearch::answered(std::uint64_t id, qsizetype slot, const Error& error, const QList<ews::EXResolution>& found) {
  const std::shared_ptr<Search> search = searches_.value(id);
  if (!search) return;
  // A failed account adds nothing; the others still answer.
  if (!error) {
    QList<DirectoryPerson>& persons = search->answers[slot];
    for (const ews::EXResolution& r : found)
      if (!r.mail().isEmpty()) persons.append(DirectoryPerson{r.fullName(), r.mail()});
  }
  if (--search->waiting <= 0) end(id, true);
}

void ExchangeNameSearch::end(std::uint64_t id, bool deliver) {
  // Taking the entry out makes a second end() for the same id do nothing.
  const std::shared_ptr<Search> search = searches_.take(id);
  if (!search) return;
  for (const auto& [directory, call] : search->calls)
    if (search->waiting > 0) directory->cancel(call);
  if (!deliver || !search->done) return;
  // Merges whatever has arrived, so a search ended early may deliver part of the rows. Mails are
  // compared without case and the first one wins: A, B from one account and b, C from the next
  // give A, B, C.
  QList<DirectoryPerson> merged;
  QSet<QString> seen;
  for (const QList<DirectoryPerson>& persons : search->answers)
    for (const DirectoryPerson& p : persons)
      if (!seen.contains(p.mail.toLower())) seen.insert(p.mail.toLower()), merged.append(p);
  // Always after the call that ended it: a superseded search answers after the new one began.
  MainQueue::shared()->async([done = std::move(search->done), merged = std::move(merged)]() mutable { done(std::move(merged)); });
}

void ExchangeNameSearch::cancel(std::uint64_t id) { end(id, false); }

}  // namespace skylark
