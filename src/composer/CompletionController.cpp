/*
 * Turns the text typed in a recipient field into rows of local addresses and groups, then adds
 * directory people once a delay has passed. A text change empties the rows, fills them from the
 * local port and starts a timer; when it fires, the directories are searched and their answers
 * appended. Text changes and cancelling advance a shared generation number and stop timer and
 * searches, which is how outdated work is recognised. Taking a row hands back a copy and ends the
 * generation.
 */
#include "composer/CompletionController.h"

#include <algorithm>

#include "composer/RecipientWriter.h"
#include "core/KScheduler.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {

namespace {

// A directory's text is a server's: only plain addresses, names without control characters.
QString plainName(const QString& name) {
  // Control characters are dropped before whitespace is collapsed, so a tab does not become a
  // space: "Ann", tab, "Lee" gives "AnnLee".
  QString out;
  for (QChar c : name)
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) out += c;
  return out.simplified();
}

}  // namespace

QString Suggestion::desc() const {
  if (isGroup()) return group.name;
  return name.isEmpty() ? mail : QStringLiteral("%1 <%2>").arg(name, mail);
}

QString Suggestion::tokenText() const {
  if (isGroup()) return RecipientEntry{group.name, {}, {}, false, group.idx, group.members}.editText();
  return RecipientEntry::ofAddress(name, mail).editText();
}

CompletionController::CompletionController(Ports ports) : ports_(std::move(ports)) {}

CompletionController::~CompletionController() {
  *alive_ = false;
  // May still report the running count to the list, so a list that was set must outlive this
  // object or be unset first.
  stopServerSearches();
  if (timer_) KScheduler::shared().cancel(timer_);
}

void CompletionController::textChanged(int field, const QString& text) {
  ++generation_;
  stopServerSearches();
  if (timer_) KScheduler::shared().cancel(std::exchange(timer_, 0));
  field_ = field;
  text_ = text.trimmed();
  rows_.clear();
  selected_ = -1;
  if (text_.isEmpty()) {
    open_ = false;
    if (list_) list_->closeSuggestions();
    return;
  }
  const AddressCompletion local = ports_.local ? ports_.local(text_) : AddressCompletion{};
  // The groups come after the addresses but keep their rows within the limit.
  const qsizetype groupRows = std::min<qsizetype>(local.groups.size(), kMaxRows / 2);
  // Null records and addresses without a mail take no row. With 3 groups, and a limit of at least
  // 6, addresses stop at kMaxRows - 3.
  for (const AddressPtr& a : local.addresses) {
    if (rows_.size() >= kMaxRows - groupRows) break;
    if (a && a->mail()) rows_ << Suggestion::ofAddress(a->fullName(), *a->mail(), a->rank());
  }
  for (const GroupPtr& g : local.groups) {
    if (rows_.size() >= kMaxRows) break;
    if (g) rows_ << Suggestion::ofGroup(recipientGroupOf(*g));
  }
  // Pictures already at hand, for a short list only; the directories' rows have none.
  if (ports_.icon && rows_.size() < kAvatarRows)
    for (Suggestion& s : rows_)
      if (!s.isGroup()) s.avatar = ports_.icon(s.mail);
  show();
  if (ports_.directories.isEmpty()) return;
  // One timer for the whole burst of typing: each change starts it again.
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  timer_ = KScheduler::shared().after(kServerDelay, KScheduler::mainQueue(), [this, alive, generation] {
    // The expiry test must come first, since reading generation_ goes through this.
    if (alive.expired() || generation != generation_) return;
    timer_ = 0;
    startServerSearches();
  });
}

void CompletionController::show() {
  // A text without local matches keeps the list closed until a directory's answer adds the first
  // row.
  open_ = !rows_.isEmpty();
  if (!list_) return;
  if (open_) list_->showSuggestions(field_, rows_, selected_);
  else list_->closeSuggestions();
}

void CompletionController::startServerSearches() {
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  const int field = field_;
  for (const auto& directory : std::as_const(ports_.directories)) {
    if (!directory) continue;
    // Counted before the call, because a directory may answer inside search() and searchEnded()
    // then counts down at once.
    ++running_;
    auto finished = std::make_shared<bool>(false);
    const std::uint64_t id = directory->search(text_, [this, alive, generation, field, finished](QList<DirectoryPerson> found) {
      if (alive.expired() || *finished) return;
      *finished = true;
      searchEnded();
      merge(generation, field, found);
    });
    // A search that answered during the call is not stored: there is nothing left to cancel.
    if (!*finished) searches_.push_back({directory, id, finished});
  }
  if (list_) list_->searchesRunning(running_);
}

void CompletionController::stopServerSearches() {
  for (const Search& s : std::as_const(searches_)) {
    // The flag is set before cancel(), so an answer arriving during or after it returns early and
    // running_ goes down just once per search.
    if (*s.finished) continue;
    *s.finished = true;
    s.directory->cancel(s.id);
    --running_;
  }
  const bool any = !searches_.isEmpty();
  searches_.clear();
  if (any && list_) list_->searchesRunning(running_);
}

void CompletionController::searchEnded() {
  --running_;
  searches_.removeIf([](const Search& s) { return *s.finished; });
  if (list_) list_->searchesRunning(running_);
}

void CompletionController::merge(std::uint64_t generation, int field, const QList<DirectoryPerson>& found) {
  // Only the list of the field and text that asked: never another field's, never one whose
  // suggestion was taken or that was closed.
  if (generation != generation_ || field != field_) return;
  bool added = false;
  for (const DirectoryPerson& f : found) {
    if (rows_.size() >= kMaxRows) break;
    const QString mail = f.mail.trimmed().toLower();
    if (!RecipientList::isAddrSpec(mail)) continue;
    if (std::any_of(rows_.begin(), rows_.end(), [&](const Suggestion& s) { return !s.isGroup() && s.mail.compare(mail, Qt::CaseInsensitive) == 0; }))
      continue;
    Suggestion s = Suggestion::ofAddress(plainName(f.name), mail);
    s.server = true;
    rows_ << s;
    added = true;
  }
  // Appended after the rows shown, so the selection stays on the row the user picked.
  if (added) show();
}

std::optional<Suggestion> CompletionController::key(Key key, bool* handled) {
  *handled = false;
  if (!open_) return std::nullopt;
  const int n = int(rows_.size());
  switch (key) {
    case Key::Up:
      *handled = true;
      // With nothing selected (-1), Up and Down both go to row 0. At either end the row stays the
      // same and select() does nothing; the key still counts as handled.
      select(selected_ <= 0 ? 0 : selected_ - 1);
      return std::nullopt;
    case Key::Down:
      *handled = true;
      select(std::min(n - 1, selected_ + 1));
      return std::nullopt;
    case Key::Return:
    case Key::Tab:
      // Only a row the user selected is taken; without one the typed text stays the user's.
      if (selected_ < 0) return std::nullopt;
      *handled = true;
      return takeRow(selected_);
    case Key::Escape:
      *handled = true;
      cancel();
      return std::nullopt;
  }
  return std::nullopt;
}

void CompletionController::select(int row) {
  if (row < 0 || row >= rows_.size() || row == selected_) return;
  selected_ = row;
  show();
}

std::optional<Suggestion> CompletionController::takeRow(int row) {
  if (!open_ || row < 0 || row >= rows_.size()) return std::nullopt;
  // Copied before cancel(), which empties rows_.
  const Suggestion taken = rows_[row];
  cancel();
  return taken;
}

void CompletionController::cancel() {
  // Ends the generation even when no list is open, so a waiting timer or a late answer cannot
  // reopen it.
  ++generation_;
  stopServerSearches();
  if (timer_) KScheduler::shared().cancel(std::exchange(timer_, 0));
  const bool wasOpen = open_;
  open_ = false;
  rows_.clear();
  selected_ = -1;
  if (wasOpen && list_) list_->closeSuggestions();
}

}  // namespace skylark
