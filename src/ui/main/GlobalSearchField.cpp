// Typing, the pauses, tokens, Return, the list's keys and Escape in the bar's search field.
#include "ui/main/GlobalSearchField.h"

#include "platform/ui/KScheduler.h"
#include "platform/ui/KTokenField.h"
#include "ui/main/SearchSuggestions.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace skylark {

namespace {

QString localized(const char* english) { return QCoreApplication::translate("GlobalSearchField", english); }

// The kinds a token's menu offers, with the code each sets.
const std::pair<const char*, qint64> kKinds[] = {{"Any", kSearchAny},       {"From", kSearchSender},   {"To", kSearchTo},
                                                 {"Cc", kSearchCc},         {"Any address", kSearchAnyAddress},
                                                 {"Subject", kSearchSubject}, {"Body", kSearchBody}, {"Attachment", kSearchAttachment}};

std::shared_ptr<SearchModel> anyOf(const QString& text) {
  auto m = std::make_shared<SearchModel>();
  m->type = kSearchAny;
  m->setObj(text);
  m->setValueString(text);
  return m;
}

}  // namespace

GlobalSearchField::GlobalSearchField(KTokenField* field, std::shared_ptr<SearchSuggestions> suggestions,
                                     std::function<void(const Content&)> search, std::function<void()> cancel)
    : QObject(field), field_(field), suggestions_(std::move(suggestions)), search_(std::move(search)), cancel_(std::move(cancel)) {
  field->setSingleLine(true);
  field->setCommitsOnLeaving(false);
  // Typed text becomes a token only through Return or a suggestion: a paste stays typed text.
  field->setTokenizer([](const QString& text) {
    QList<KToken> out;
    if (!text.trimmed().isEmpty()) out << tokenOf(anyOf(text.trimmed()));
    return out;
  });
  field->setFormatter([](const QList<KToken>& tokens) {
    QStringList parts;
    for (const KToken& t : tokens) parts << t.label();
    return parts.join(QStringLiteral(" "));
  });
  field->setCompletionKeys([this](int k, bool test) { return key(k, test); });
  field->setMenuFiller([this](QMenu& menu, const QList<int>& selection) {
    if (selection.size() == 1) addKinds(menu, selection.first());
  });
  field->setKindMenu([this](QMenu& menu, int token) { addKinds(menu, token); });
  // Installed after the field's own filter, so it sees Backspace before the field acts on it.
  field->lineEdit()->installEventFilter(this);
  connect(field, &KTokenField::changed, this, [this] { edited(); });
  connect(field, &KTokenField::editingEnded, this, [this] {
    if (suggestions_) suggestions_->close();
  });
}

KToken GlobalSearchField::tokenOf(const std::shared_ptr<SearchModel>& model) {
  const QStringList texts = model->TextsForSearch();
  model->setValueString(texts.value(1));
  KToken t;
  t.kind = texts.value(0).isEmpty() ? localized("Any") : texts.value(0);
  t.name = texts.value(1);
  t.mail = texts.value(1);
  t.record = model;
  return t;
}

std::uint64_t GlobalSearchField::bump() {
  if (++retyped_ > kCounterWrap) retyped_ = 0;
  return retyped_;
}

GlobalSearchField::Content GlobalSearchField::content() const {
  Content out;
  if (!field_) return out;
  for (const KToken& t : field_->tokens())
    if (auto model = std::static_pointer_cast<SearchModel>(t.record)) out << model;
  const QString typed = field_->typedText().trimmed();
  if (!typed.isEmpty()) out << anyOf(typed);
  return out;
}

void GlobalSearchField::edited() {
  if (!field_ || making_) return;
  const std::uint64_t stroke = bump();
  const bool backspace = std::exchange(backspace_, false);
  const QString typed = field_->typedText();
  // The clear button's way, or everything deleted: the search ends as Escape ends it.
  if (field_->tokens().isEmpty() && typed.isEmpty()) {
    cancelNow();
    return;
  }
  if (suggestions_) suggestions_->show(typed);
  // Backspace searches what is left (a token may have gone); typing only when there is typed text.
  if (backspace) schedule(kBackspacePause, stroke);
  else if (!typed.trimmed().isEmpty()) schedule(kPause, stroke);
}

void GlobalSearchField::schedule(std::chrono::milliseconds pause, std::uint64_t stroke) {
  QPointer<GlobalSearchField> self(this);
  KScheduler::shared().after(pause, KScheduler::mainQueue(), [self, stroke] {
    if (self && self->retyped_ == stroke) self->searchNow();
  });
}

void GlobalSearchField::searchNow() {
  bump();  // a pause still running for an earlier stroke searches nothing more
  if (!field_ || !search_) return;
  const Content c = content();
  if (!c.isEmpty()) search_(c);
}

void GlobalSearchField::cancelNow() {
  bump();
  if (suggestions_) suggestions_->close();
  if (cancel_) cancel_();
}

void GlobalSearchField::addSearchModel(std::shared_ptr<SearchModel> model) {
  if (!field_) return;
  const QString typed = field_->typedText().trimmed();
  bool chosen = model != nullptr;
  if (!model && suggestions_) {
    model = suggestions_->rowFor(typed);
    chosen = model != nullptr;
  }
  if (!model && !typed.isEmpty()) model = anyOf(typed);
  if (!model || (!chosen && typed.isEmpty())) return;
  if (model->type == kSearchAny) {
    // The row's own model stays the list's: the token gets a copy with the text as typed.
    model = anyOf(typed.isEmpty() ? model->stringx().value_or(QString()) : typed);
  }
  making_ = true;
  field_->takeToken(tokenOf(model));
  making_ = false;
  if (suggestions_) suggestions_->close();
  searchNow();
}

void GlobalSearchField::addKinds(QMenu& menu, int token) {
  for (const auto& [title, type] : kKinds) {
    const QString name = localized(title);
    menu.addAction(name, this, [this, token, type = type, name] { changeType(token, type, name); });
  }
}

bool GlobalSearchField::isEmpty() const { return !field_ || (field_->tokens().isEmpty() && field_->typedText().isEmpty()); }

void GlobalSearchField::changeType(int token, qint64 type, const QString& title) {
  if (!field_ || token < 0 || token >= field_->tokens().size()) return;
  QList<KToken> tokens = field_->tokens();
  auto model = std::static_pointer_cast<SearchModel>(tokens[token].record);
  if (!model) return;
  // The value and its search term stay: only what it is matched against changes.
  model->type = type;
  tokens[token].kind = title;
  making_ = true;
  field_->replaceTokens(tokens);
  making_ = false;
  searchNow();
}

bool GlobalSearchField::key(int k, bool test) {
  const bool open = suggestions_ && suggestions_->isOpen() && !suggestions_->rows().isEmpty();
  switch (k) {
    case Qt::Key_Escape:
      if (!test) cancelNow();
      return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
      if (open) {
        if (!test) k == Qt::Key_Down ? suggestions_->selectNext() : suggestions_->selectPrev();
        return true;
      }
      // An empty field hands the arrows to the sidebar; with text they move the caret.
      if (!isEmpty() || !moves_.toFolders) return false;
      if (!test) moves_.toFolders(k == Qt::Key_Down);
      return true;
    case Qt::Key_Tab:
      if (open) {
        if (!test) suggestions_->nextSection();
        return true;
      }
      if (!moves_.toList) return false;
      if (!test) moves_.toList();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (test) return true;
      // One highlighted token: the highlight goes and the caret stays after it; no token is made.
      if (field_ && field_->selection().size() == 1 && field_->typedText().trimmed().isEmpty()) {
        field_->setSelection({});
        return true;
      }
      addSearchModel(nullptr);
      return true;
    default:
      return false;
  }
}

bool GlobalSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (field_ && watched == field_->lineEdit() && event->type() == QEvent::MouseButtonPress && moves_.toSearch) moves_.toSearch();
  if (field_ && watched == field_->lineEdit() && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    backspace_ = k->key() == Qt::Key_Backspace;
    if (k->key() == Qt::Key_Backtab) {
      // Shift-Tab: to the first row of the section the selection is in; the list closed, to the
      // message list as Tab goes.
      if (suggestions_ && suggestions_->isOpen() && !suggestions_->rows().isEmpty()) {
        suggestions_->prevSection();
        return true;
      }
      if (moves_.toList) {
        moves_.toList();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace skylark
