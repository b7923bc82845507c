// The desktop's address books and calendars, as Evolution Data Server keeps them, reached over
// D-Bus from one thread of our own: it owns a GLib main context, pushed as its thread default,
// with a main loop running on it. The source registry and every book or calendar connection are
// made asynchronously on that loop, each bounded in time; the caller never waits here, and every
// request is answered exactly once, on the worker's thread (an error when the worker stopped
// before it could answer). A build without the data server's libraries has the same class, whose
// every request answers "not available".
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

// One contact of a book as vCard text. A contact list comes as a KIND:group card whose MEMBER
// lines are "mailto:" addresses.
struct EdsCard {
  QByteArray vcard;
  // A photo the card names by a file:// link, read only when the file lies inside the data
  // server's own folders (and is at most kMaxPhotoBytes); empty otherwise.
  QByteArray photo;
};

struct EdsBookCards {
  QString uid;   // the book's source id
  QString name;  // its display name
  QList<EdsCard> cards;
  // Answered from the worker's memory (the book itself not asked): the cards of its last read
  // with the changes its view told since applied.
  bool fromMemory = false;
  // From memory, and no change told since the last answer.
  bool unchanged = false;
  // Which state of the cards the worker keeps for this book this is (0: none kept). The same
  // number again means the same cards, whoever asked in between.
  quint64 version = 0;
};

class EdsWorker {
 public:
  static inline const QString kDomain = QStringLiteral("EdsWorker");
  enum Code { NotAvailable = 1, TimedOut = 2, Failed = 3, Stopped = 4, NoDefault = 5, BadItem = 6 };
  static constexpr qsizetype kMaxPhotoBytes = 4 << 20;
  static constexpr int kMaxCardsPerBook = 100000;

  struct Options {
    int registryTimeoutMs = 2000;  // no registry on the bus within this: not available
    int connectTimeoutMs = 15000;  // one book's or calendar's connection (a factory started cold)
    int readTimeoutMs = 60000;     // one book's contacts
    int writeTimeoutMs = 15000;    // a contact added, the look for its address included
    int saveTimeoutMs = 5000;      // a calendar item saved, its connection included
    int changeDebounceMs = 1000;   // a book's changes gathered before the watchers hear of them
  };

  // Whether this build talks to the data server at all.
  static bool compiled();
  // Starts the thread and its loop; nothing is asked of the bus until the first request.
  static std::shared_ptr<EdsWorker> start(Options options);
  static std::shared_ptr<EdsWorker> start() { return start(Options{}); }
  ~EdsWorker();
  EdsWorker(const EdsWorker&) = delete;
  EdsWorker& operator=(const EdsWorker&) = delete;

  // Cancels what runs, answers what waits with Stopped, ends the loop and joins the thread. Any
  // thread but the worker's; called again it does nothing.
  void stop();

  // Every enabled address book's contacts, read over D-Bus. One book that cannot be read fails the
  // whole read (the caller keeps what it had).
  using CardsDone = std::function<void(Error, QList<EdsBookCards>)>;
  void readContacts(CardsDone done);
  // A person in the default address book unless a contact there already has the address (any
  // case); `written` says whether one was added.
  using AddDone = std::function<void(Error, bool written)>;
  void addContact(QString first, QString last, QString mail, AddDone done);
  // `changed` runs on the worker a debounce after a book read before reported added, changed or
  // removed contacts (a view per book, made at its first read), or after an address book was
  // added, removed, enabled or disabled in the registry (followed once a request made it). One
  // watcher; null ends it.
  void watchContacts(std::function<void()> changed);

  // An iCalendar component (a VEVENT or a VTODO, as text) saved in the default calendar or task
  // list; the answer carries the uid the data server gave it.
  enum class ItemKind { Event, Task };
  using SaveDone = std::function<void(Error, QString uid)>;
  void saveCalendarItem(ItemKind kind, QByteArray component, SaveDone done);
  // The component stored under `uid` in the default calendar or task list, as iCalendar text
  // (for checks of what was saved).
  using ItemDone = std::function<void(Error, QByteArray component)>;
  void readCalendarItem(ItemKind kind, QString uid, ItemDone done);

  struct State;

 private:
  explicit EdsWorker(Options options);
  std::shared_ptr<State> state_;
};

}  // namespace skylark
