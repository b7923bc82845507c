// The address-completion list of one composer, without its widgets: the text being typed in a
// recipient field gives the store's suggestions at once and, once the text has stayed the same
// for two seconds, the directories' as well. The user takes a suggestion with Return, Tab or a
// click on a row they selected; nothing is ever taken for them. Escape only closes the list.
//
// Every change of text (and every take, Escape and end of editing) starts a new generation: a
// directory's answer is merged only into the list of the field and generation that asked for it,
// so results that come late never reach another field's list, nor a list whose suggestion was
// already taken.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/logic/UnbuiltNeighbours.h"
#include "platform/mail/RecipientList.h"
#include "contacts/store/AddressText.h"
#include "platform/directory/DirectorySearchPort.h"

namespace skylark {

struct Suggestion {
  QString name, mail;    // an address; a group's name
  qint64 rank = 0;
  bool server = false;   // found by a directory
  RecipientGroup group;  // a group when its idx is set
  QImage avatar;         // null: the default picture
  bool isGroup() const { return !group.idx.isEmpty(); }
  static Suggestion ofAddress(QString name, QString mail, qint64 rank = 0) {
    Suggestion s;
    s.name = std::move(name);
    s.mail = std::move(mail);
    s.rank = rank;
    return s;
  }
  static Suggestion ofGroup(RecipientGroup group) {
    Suggestion s;
    s.name = group.name;
    s.group = std::move(group);
    return s;
  }
  // What the row reads: "Name <mail>", the mail alone, or the group's name.
  QString desc() const;
  // The text the field turns into the token (so it passes the field's own checks).
  QString tokenText() const;
};

// The list's window, as the controller drives it (main thread).
class SuggestionList {
 public:
  virtual ~SuggestionList() = default;
  // Shows (or refreshes) the list under `field` (1 To, 2 Cc, 3 Bcc); `selected` -1 for none.
  virtual void showSuggestions(int field, const QList<Suggestion>& rows, int selected) = 0;
  virtual void closeSuggestions() = 0;
  // Directory searches running for this composer: the header's searching indicator.
  virtual void searchesRunning(int count) { (void)count; }
};

class CompletionController {
 public:
  struct Ports {
    // The store's suggestions for a text (the completion index).
    std::function<AddressCompletion(const QString& text)> local;
    QList<std::shared_ptr<DirectorySearchPort>> directories;
    // The picture of a mail already at hand (never fetched); null for the default picture.
    std::function<QImage(const QString& mail)> icon;
  };
  // The text stays unchanged this long before the directories are asked.
  static constexpr std::chrono::milliseconds kServerDelay{2000};
  // The list shows at most this many rows; avatars are asked for fewer than kAvatarRows.
  static constexpr qsizetype kMaxRows = AddressText::kCompletionLimit;
  static constexpr qsizetype kAvatarRows = 20;

  explicit CompletionController(Ports ports);
  ~CompletionController();
  CompletionController(const CompletionController&) = delete;
  CompletionController& operator=(const CompletionController&) = delete;

  void setList(SuggestionList* list) { list_ = list; }

  // The text being typed in `field` changed: the store's suggestions now, the directories later.
  void textChanged(int field, const QString& text);
  // The keys the field hands over while the list is open: Up, Down (selection), Return and Tab
  // (take the selected row: nothing is taken when none is selected), Escape (close). Answers
  // whether the key was used.
  enum class Key { Up, Down, Return, Tab, Escape };
  std::optional<Suggestion> key(Key key, bool* handled);
  // A click on a row takes it.
  std::optional<Suggestion> takeRow(int row);
  void select(int row);
  // Closes the list and ends the generation: Escape, the end of editing, a take.
  void cancel();

  bool active() const { return open_; }
  int field() const { return field_; }
  const QList<Suggestion>& rows() const { return rows_; }
  int selected() const { return selected_; }
  std::uint64_t generation() const { return generation_; }
  int searchesRunning() const { return running_; }

 private:
  void show();
  void startServerSearches();
  void stopServerSearches();
  void merge(std::uint64_t generation, int field, const QList<DirectoryPerson>& found);
  void searchEnded();

  Ports ports_;
  SuggestionList* list_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int field_ = 0;
  QString text_;
  QList<Suggestion> rows_;
  int selected_ = -1;
  bool open_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t timer_ = 0;
  struct Search {
    std::shared_ptr<DirectorySearchPort> directory;
    std::uint64_t id = 0;
    std::shared_ptr<bool> finished;
  };
  QList<Search> searches_;
  int running_ = 0;
};

}  // namespace skylark
