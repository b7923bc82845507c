// The data server's worker: its thread and loop, the registry and the connections it keeps, the
// contacts read and written, the views that tell of changes, and the calendar items saved.
#include "platform/eds/EdsWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include "platform/foundation/SafePath.h"

#ifdef SKYLARK_HAVE_EDS
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libecal/libecal.h>
#pragma pop_macro("signals")
#endif

namespace skylark {

namespace {

Error failure(int code, const QString& text) { return Error(EdsWorker::kDomain, code, text); }

}  // namespace

#ifndef SKYLARK_HAVE_EDS

// Built without the data server: every request answers at once, on the caller's thread.
struct EdsWorker::State {};

namespace {
Error absent() { return failure(EdsWorker::NotAvailable, QStringLiteral("GNOME Contacts and the desktop's calendars are not available in this build.")); }
}  // namespace

bool EdsWorker::compiled() { return false; }
std::shared_ptr<EdsWorker> EdsWorker::start(Options options) { return std::shared_ptr<EdsWorker>(new EdsWorker(options)); }
EdsWorker::EdsWorker(Options) : state_(std::make_shared<State>()) {}
EdsWorker::~EdsWorker() = default;
void EdsWorker::stop() {}
void EdsWorker::readContacts(CardsDone done) {
  if (done) done(absent(), {});
}
void EdsWorker::addContact(QString, QString, QString, AddDone done) {
  if (done) done(absent(), false);
}
void EdsWorker::watchContacts(std::function<void()>) {}
void EdsWorker::saveCalendarItem(ItemKind, QByteArray, SaveDone done) {
  if (done) done(absent(), {});
}
void EdsWorker::readCalendarItem(ItemKind, QString, ItemDone done) {
  if (done) done(absent(), {});
}

#else

namespace {

// A GLib string owned here.
struct GText {
  gchar* text = nullptr;
  ~GText() { g_free(text); }
  QString str() const { return QString::fromUtf8(text ? text : ""); }
};

QString messageOf(const GError* e) { return e && e->message ? QString::fromUtf8(e->message) : QStringLiteral("unknown error"); }

// A request made asynchronously: its finish runs from the loop with the answer.
using Finish = std::function<void(GObject*, GAsyncResult*)>;
void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
  (*finish)(source, result);
}
gpointer then(Finish finish) { return new Finish(std::move(finish)); }

// A block for the loop; one that never ran (the worker stopped first) is told so.
struct Job {
  std::function<void()> run;
  std::function<void()> abandoned;
};

GSource* timerOn(GMainContext* context, int ms, GSourceFunc fn, gpointer data) {
  GSource* timer = g_timeout_source_new(guint(std::max(0, ms)));
  g_source_set_callback(timer, fn, data, nullptr);
  g_source_attach(timer, context);
  return timer;
}

void dropTimer(GSource*& timer) {
  if (!timer) return;
  g_source_destroy(timer);
  g_source_unref(timer);
  timer = nullptr;
}

QString escapeValue(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == u'\\' || c == u',' || c == u';') out += u'\\', out += c;
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c.unicode() >= 0x20) out += c;
  }
  return out;
}

// "Name <mail>" or a bare address, without control characters.
QString mailOf(const QString& entry) {
  QString mail = entry;
  const qsizetype open = entry.lastIndexOf(u'<');
  const qsizetype close = entry.lastIndexOf(u'>');
  if (open >= 0 && close > open) mail = entry.mid(open + 1, close - open - 1);
  QString out;
  for (const QChar c : mail)
    if (c.unicode() > 0x20) out += c;
  return out;
}

}  // namespace

struct EdsWorker::State {
  // A request on the loop, bounded by its own timer, which cancels it.
  struct Op {
    State* state;
    GCancellable* cancel = g_cancellable_new();
    GSource* timer = nullptr;
    bool timedOut = false;
    int ms;
    QString what;
    Op(State* s, int limitMs, QString doing) : state(s), ms(limitMs), what(std::move(doing)) {
      timer = timerOn(s->context, limitMs, &Op::expire, this);
      s->running.insert(this);
    }
    ~Op() {
      dropTimer(timer);
      g_object_unref(cancel);
      state->running.remove(this);
    }
    static gboolean expire(gpointer data) {
      auto* op = static_cast<Op*>(data);
      op->timedOut = true;
      g_cancellable_cancel(op->cancel);
      return G_SOURCE_REMOVE;
    }
    Error errorOf(const GError* e) const {
      if (timedOut) return failure(TimedOut, QStringLiteral("%1: no answer within %2 ms").arg(what).arg(ms));
      if (state->stopping) return failure(Stopped, QStringLiteral("%1: stopped").arg(what));
      return failure(Failed, QStringLiteral("%1: %2").arg(what, messageOf(e)));
    }
  };
  using OpPtr = std::shared_ptr<Op>;

  // An answer given once, whichever of the work and its deadline comes first.
  template <class... A>
  struct Once {
    std::function<void(A...)> done;
    GSource* deadline = nullptr;
    std::function<void()> onDeadline;
    ~Once() { dropTimer(deadline); }
    void answer(A... a) {
      dropTimer(deadline);
      if (!done) return;
      auto d = std::move(done);
      done = nullptr;
      d(std::move(a)...);
    }
  };

  Options options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::mutex mutex;
  bool stopped = false;  // under mutex: no more jobs are taken
  std::deque<Job> jobs;  // under mutex

  // The worker's own state, touched on its thread only.
  bool stopping = false;
  ESourceRegistry* registry = nullptr;
  bool registryPending = false;
  QList<std::function<void(Error)>> registryWaiters;
  QHash<QString, EClient*> clients;  // "book:", "events:" or "tasks:" and the source's uid
  QHash<QString, EBookClientView*> views;  // by book uid
  QSet<QString> viewsPending;
  // The cards of each watched book as its last read gave them, with the count of the changes its
  // view had told when that read began: while no change came since, a read is answered from
  // here, without asking the book. A book's cards go with its view or connection.
  QHash<QString, quint64> changesTold;  // by book uid
  // What a book's view told of one card: its new text (added or modified), or none (removed).
  struct Change {
    QString contact;  // the card's uid in its book
    std::optional<EdsCard> card;
  };
  // A watched book's cards, kept up to date with what its view tells, so that a change costs the
  // changed cards, not a read of the whole book.
  struct KeptCards {
    quint64 changes = 0;  // the changes told when these were last answered
    quint64 version = 0;  // the state of the cards, new with every change applied
    EdsBookCards book;
    QList<QString> contacts;       // each card's uid, beside book.cards, once indexed
    QHash<QString, qsizetype> at;  // a card's place by its uid, once indexed
    bool indexed = false;
    qsizetype holes = 0;           // removed cards' places, emptied until the next answer

    // The cards' uids, taken from their texts at the first change, so that a read does not pay
    // for them; false when one cannot be told from its text (then the cards cannot follow changes).
    bool index() {
      if (indexed) return true;
      contacts.reserve(book.cards.size());
      at.reserve(book.cards.size());
      for (const EdsCard& card : std::as_const(book.cards)) {
        QString uid = uidLine(card.vcard);
        if (uid.isEmpty() || uid.contains(u'\\') || at.contains(uid)) return false;
        at.insert(uid, contacts.size());
        contacts << std::move(uid);
      }
      indexed = true;
      return true;
    }

    // A card in its place, a new one at the end (within the bound), a removed one emptied.
    void apply(const Change& change) {
      const auto place = at.constFind(change.contact);
      if (!change.card) {
        if (place == at.cend()) return;
        book.cards[*place] = EdsCard{};
        contacts[*place].clear();
        at.erase(place);
        ++holes;
      } else if (place != at.cend()) {
        book.cards[*place] = *change.card;
      } else if (at.size() < kMaxCardsPerBook) {
        at.insert(change.contact, book.cards.size());
        book.cards << *change.card;
        contacts << change.contact;
      }
    }
    // The removed cards' places squeezed out, the others kept in their order.
    void close() {
      if (!holes) return;
      QList<EdsCard> cards;
      QList<QString> uids;
      cards.reserve(at.size());
      uids.reserve(at.size());
      at.clear();
      for (qsizetype i = 0; i < contacts.size(); ++i) {
        if (contacts[i].isEmpty()) continue;
        at.insert(contacts[i], cards.size());
        cards << std::move(book.cards[i]);
        uids << std::move(contacts[i]);
      }
      book.cards = std::move(cards);
      contacts = std::move(uids);
      holes = 0;
    }
  };
  QHash<QString, KeptCards> kept;  // by book uid
  quint64 versions = 0;            // the last version given to kept cards
  // The changes told for a book while a read of it that may be kept runs: applied to its cards
  // once they came (a change the read already holds is then made again, to the same end).
  QMultiHash<QString, std::shared_ptr<QList<Change>>> toldWhileReading;  // by book uid
  std::function<void()> watcher;
  GSource* debounce = nullptr;
  QSet<Op*> running;

  // Always run later from the loop, never inside the caller (the worker's own callbacks post too).
  void post(std::function<void()> run, std::function<void()> abandoned) {
    {
      std::lock_guard lock(mutex);
      if (!stopped) {
        jobs.push_back({std::move(run), std::move(abandoned)});
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_DEFAULT);
        g_source_set_callback(idle, &State::runJobs, this, nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
        return;
      }
    }
    if (abandoned) abandoned();
  }

  static gboolean runJobs(gpointer data) {
    auto* self = static_cast<State*>(data);
    while (!self->stopping) {
      Job job;
      {
        std::lock_guard lock(self->mutex);
        if (self->jobs.empty()) break;
        job = std::move(self->jobs.front());
        self->jobs.pop_front();
      }
      job.run();
    }
    return G_SOURCE_REMOVE;
  }

  Error stoppedError() const { return failure(Stopped, QStringLiteral("The desktop's contacts and calendars were closed.")); }

  // ---- The registry ----

  void withRegistry(std::function<void(Error)> next) {
    if (registry) {
      next(Error::none());
      return;
    }
    registryWaiters << std::move(next);
    if (registryPending) return;
    registryPending = true;
    auto op = std::make_shared<Op>(this, options.registryTimeoutMs, QStringLiteral("The desktop's address book registry"));
    e_source_registry_new(op->cancel, finished, then([this, op](GObject*, GAsyncResult* result) {
      GError* e = nullptr;
      ESourceRegistry* r = e_source_registry_new_finish(result, &e);
      Error answer;
      // A registry object is made even when nobody serves it on the bus: it then lists nothing, not
      // even the built-in books every running registry has.
      if (r) {
        GList* all = e_source_registry_list_sources(r, nullptr);
        const bool served = all != nullptr;
        g_list_free_full(all, g_object_unref);
        if (served) {
          registry = r;
          followBooks();
        } else {
          g_object_unref(r);
          answer = failure(NotAvailable, QStringLiteral("no address book registry on the session bus"));
        }
      } else if (op->timedOut)
        answer = failure(NotAvailable, QStringLiteral("the address book registry did not answer within %1 ms").arg(op->ms));
      else if (stopping) answer = stoppedError();
      else answer = failure(NotAvailable, QStringLiteral("no address book registry: %1").arg(messageOf(e)));
      g_clear_error(&e);
      registryPending = false;
      const QList<std::function<void(Error)>> waiters = std::move(registryWaiters);
      registryWaiters.clear();
      for (const auto& w : waiters) w(answer);
    }));
  }

  // Books added, removed, turned on or off in the registry while we run: a book that went is
  // forgotten at once, and the watcher hears of each as of a change, so the next read lists the
  // books as they are now (a new book's view is made at that read).
  void followBooks() {
    g_signal_connect(registry, "source-added", G_CALLBACK(&State::bookCame), this);
    g_signal_connect(registry, "source-enabled", G_CALLBACK(&State::bookCame), this);
    g_signal_connect(registry, "source-removed", G_CALLBACK(&State::bookWent), this);
    g_signal_connect(registry, "source-disabled", G_CALLBACK(&State::bookWent), this);
  }

  static void bookCame(ESourceRegistry*, ESource* source, gpointer data) {
    if (!e_source_has_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK)) return;
    static_cast<State*>(data)->changeSeen();
  }

  static void bookWent(ESourceRegistry*, ESource* source, gpointer data) {
    if (!e_source_has_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK)) return;
    auto* self = static_cast<State*>(data);
    self->forget(QStringLiteral("book:") + QString::fromUtf8(e_source_get_uid(source)));
    self->changeSeen();
  }

  // ---- Connections, kept until one fails ----

  void forget(const QString& key) {
    if (EClient* c = clients.take(key)) g_object_unref(c);
    if (key.startsWith(QStringLiteral("book:"))) {
      kept.remove(key.mid(5));
      if (EBookClientView* v = views.take(key.mid(5))) dropView(v);
    }
  }

  void dropView(EBookClientView* view) {
    g_signal_handlers_disconnect_by_data(view, this);
    e_book_client_view_stop(view, nullptr);
    g_object_unref(view);
  }

  // `source` is borrowed for the call.
  void withClient(ESource* source, const QString& kind, std::function<void(Error, EClient*)> next) {
    const QString key = kind + u':' + QString::fromUtf8(e_source_get_uid(source));
    if (EClient* c = clients.value(key)) {
      next(Error::none(), c);
      return;
    }
    auto op = std::make_shared<Op>(this, options.connectTimeoutMs,
                                   QStringLiteral("Connecting to “%1”").arg(QString::fromUtf8(e_source_get_display_name(source))));
    auto connected = [this, op, key, next](GObject*, GAsyncResult* result) {
      GError* e = nullptr;
      EClient* c = kindOf(key) == QStringLiteral("book") ? e_book_client_connect_finish(result, &e) : e_cal_client_connect_finish(result, &e);
      if (!c) {
        const Error error = op->errorOf(e);
        g_clear_error(&e);
        next(error, nullptr);
        return;
      }
      if (EClient* held = clients.value(key)) {
        g_object_unref(c);
        c = held;
      } else {
        clients.insert(key, c);
      }
      next(Error::none(), c);
    };
    if (kind == QStringLiteral("book")) e_book_client_connect(source, 0, op->cancel, finished, then(std::move(connected)));
    else
      e_cal_client_connect(source, kind == QStringLiteral("events") ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS, 0,
                           op->cancel, finished, then(std::move(connected)));
  }

  static QString kindOf(const QString& key) { return key.section(u':', 0, 0); }

  // ---- Reading the books ----

  struct ReadRun {
    QList<ESource*> sources;
    qsizetype next = 0;
    QList<EdsBookCards> books;
    CardsDone done;
    ~ReadRun() {
      for (ESource* s : sources) g_object_unref(s);
    }
  };

  static QString allContactsQuery() {
    EBookQuery* q = e_book_query_any_field_contains("");
    GText text{e_book_query_to_string(q)};
    e_book_query_unref(q);
    return text.str();
  }

  void readContacts(CardsDone done) {
    withRegistry([this, done](Error e) {
      if (!e.ok()) {
        done(e, {});
        return;
      }
      auto run = std::make_shared<ReadRun>();
      run->done = done;
      GList* list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
      for (GList* l = list; l; l = l->next) run->sources << static_cast<ESource*>(l->data);  // the list's references
      g_list_free(list);
      readNext(run);
    });
  }

  void readNext(const std::shared_ptr<ReadRun>& run) {
    if (run->next >= run->sources.size()) {
      run->done(Error::none(), std::move(run->books));
      return;
    }
    ESource* source = run->sources[run->next++];
    const QString uid = QString::fromUtf8(e_source_get_uid(source));
    const QString name = QString::fromUtf8(e_source_get_display_name(source));
    // A watched book: its cards from memory, with the changes its view told applied.
    if (const auto at = kept.find(uid); at != kept.end() && views.contains(uid)) {
      at->close();
      const quint64 told = changesTold.value(uid);
      EdsBookCards book = at->book;
      book.name = name;
      book.unchanged = at->changes == told;
      book.fromMemory = true;
      book.version = at->version;
      at->changes = told;
      run->books << std::move(book);
      readNext(run);
      return;
    }
    kept.remove(uid);
    // Only a read begun while the view ran can be kept: a change before the view started was
    // never told.
    const bool watched = views.contains(uid);
    const quint64 changesBefore = changesTold.value(uid);
    std::shared_ptr<QList<Change>> told;
    if (watched) {
      told = std::make_shared<QList<Change>>();
      toldWhileReading.insert(uid, told);
    }
    withClient(source, QStringLiteral("book"), [this, run, uid, name, watched, changesBefore, told](Error e, EClient* c) {
      if (!e.ok()) {
        if (told) toldWhileReading.remove(uid, told);
        run->done(e, {});
        return;
      }
      EBookClient* client = E_BOOK_CLIENT(c);
      auto op = std::make_shared<Op>(this, options.readTimeoutMs, QStringLiteral("Reading “%1”").arg(name));
      const QByteArray query = allContactsQuery().toUtf8();
      g_object_ref(client);
      e_book_client_get_contacts(client, query.constData(), op->cancel, finished, then([this, run, uid, name, op, client, watched, changesBefore, told](GObject*, GAsyncResult* result) {
        GSList* contacts = nullptr;
        GError* e = nullptr;
        const bool ok = e_book_client_get_contacts_finish(client, result, &contacts, &e);
        if (told) toldWhileReading.remove(uid, told);
        if (!ok) {
          const Error error = op->errorOf(e);
          g_clear_error(&e);
          g_object_unref(client);
          forget(QStringLiteral("book:") + uid);
          run->done(error, {});
          return;
        }
        const bool keep = watched && views.contains(uid) && told && told->size() <= kMaxCardsPerBook;
        KeptCards cards;
        cards.book = EdsBookCards{uid, name, {}};
        QList<EdsCard>& read = cards.book.cards;
        for (GSList* l = contacts; l && read.size() < kMaxCardsPerBook; l = l->next) read << cardOf(E_CONTACT(l->data), uid);
        g_slist_free_full(contacts, g_object_unref);
        if (keep && (told->isEmpty() || cards.index())) {
          // The cards as read are this version; those told since, applied, the next.
          cards.changes = changesBefore;
          cards.book.version = ++versions;
          run->books << cards.book;
          for (const Change& change : std::as_const(*told)) cards.apply(change);
          cards.version = told->isEmpty() ? cards.book.version : ++versions;
          kept.insert(uid, std::move(cards));
        } else {
          run->books << std::move(cards.book);
        }
        ensureView(uid, client);
        g_object_unref(client);
        readNext(run);
      }));
    });
  }

  // `contact`, when asked for, gets the card's uid in its book (empty when it has none).
  static EdsCard cardOf(EContact* contact, const QString& bookUid, QString* uid = nullptr) {
    EdsCard card;
    // A card as the book sent it, before anything asked of it has it parsed: a person without a
    // photo link is passed on as it came (our own reader reads it), unparsed here.
    if (!e_vcard_is_parsed(E_VCARD(contact))) {
      GText text{e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30)};
      const QByteArray sent(text.text ? text.text : "");
      const QByteArray lower = sent.toLower();
      if (!lower.contains("x-evolution-list") && !lower.contains("value=uri") && !lower.contains("file:")) {
        if (uid) {
          *uid = uidLine(sent);
          // One written with escapes is taken as the book reads it.
          if (uid->isEmpty() || uid->contains(u'\\')) *uid = QString::fromUtf8(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
        }
        card.vcard = sent;
        return card;
      }
    }
    if (uid) *uid = QString::fromUtf8(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
    if (GPOINTER_TO_INT(e_contact_get(contact, E_CONTACT_IS_LIST))) {
      const QString uid = QString::fromUtf8(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
      const char* fileAs = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FULL_NAME));
      if (!fileAs) fileAs = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FILE_AS));
      QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:%1\r\nFN:%2\r\n")
                         .arg(escapeValue(uid), escapeValue(QString::fromUtf8(fileAs ? fileAs : "")));
      GList* mails = static_cast<GList*>(e_contact_get(contact, E_CONTACT_EMAIL));
      for (GList* l = mails; l; l = l->next) {
        const QString mail = mailOf(QString::fromUtf8(static_cast<const char*>(l->data)));
        if (mail.contains(u'@')) text += QStringLiteral("MEMBER:mailto:%1\r\n").arg(mail);
      }
      g_list_free_full(mails, g_free);
      text += QStringLiteral("END:VCARD\r\n");
      card.vcard = text.toUtf8();
      return card;
    }
    GText text{e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30)};
    card.vcard = QByteArray(text.text ? text.text : "");
    auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO));
    if (photo && photo->type == E_CONTACT_PHOTO_TYPE_URI && photo->data.uri) card.photo = photoFile(QString::fromUtf8(photo->data.uri), bookUid);
    if (photo) e_contact_photo_free(photo);
    return card;
  }

  // A file:// photo inside the data server's own folders (links resolved first), bounded: under
  // its data or cache folder as this process sees them, or else in the photos folder the data
  // server keeps for this very book (".../evolution/addressbook/<book>/photos/"), wherever the
  // server's own home is, and owned by us.
  static QByteArray photoFile(const QString& uri, const QString& bookUid) {
    if (!uri.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)) return {};
    GText path{g_filename_from_uri(uri.toUtf8().constData(), nullptr, nullptr)};
    if (!path.text) return {};
    const QFileInfo info(QString::fromUtf8(path.text));
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isFile()) return {};
    bool inside = false;
    for (const char* root : {e_get_user_data_dir(), e_get_user_cache_dir()}) {
      const QString base = QFileInfo(QString::fromUtf8(root)).canonicalFilePath();
      if (!base.isEmpty() && PathLiesUnder(real, base)) inside = true;
    }
    if (!inside && !bookUid.isEmpty() && !bookUid.contains(u'/') && bookUid != QStringLiteral("..")) {
      const QString folder = QStringLiteral("/evolution/addressbook/") + bookUid + QStringLiteral("/photos");
      const QFileInfo resolved(real);
      inside = resolved.canonicalPath().endsWith(folder) && resolved.ownerId() == uint(::getuid());
    }
    if (!inside) return {};
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.read(kMaxPhotoBytes + 1);
    return bytes.size() > kMaxPhotoBytes ? QByteArray() : bytes;
  }

  // The value of a card's UID line, its folded lines joined; empty without one.
  static QString uidLine(const QByteArray& text) {
    qsizetype from = 0;
    while (from < text.size()) {
      qsizetype end = text.indexOf('\n', from);
      if (end < 0) end = text.size();
      if (end - from > 4 && qstrnicmp(text.constData() + from, "UID:", 4) == 0) {
        QByteArray value;
        qsizetype piece = from + 4;
        while (true) {
          value += QByteArrayView(text).sliced(piece, end - piece);
          if (value.endsWith('\r')) value.chop(1);
          if (end + 1 >= text.size() || (text[end + 1] != ' ' && text[end + 1] != '\t')) break;
          piece = end + 2;
          end = text.indexOf('\n', piece);
          if (end < 0) end = text.size();
        }
        return QString::fromUtf8(value);
      }
      from = end + 1;
    }
    return {};
  }

  // ---- Changes ----

  // The book a view watches; empty for one no longer held.
  QString bookOf(EBookClientView* view) const {
    for (auto it = views.cbegin(); it != views.cend(); ++it)
      if (it.value() == view) return it.key();
    return {};
  }

  // A change told: counted, applied to the book's kept cards and to those of reads under way.
  void heard(EBookClientView* view, const QList<Change>& changes) {
    const QString uid = bookOf(view);
    if (uid.isEmpty()) return;
    ++changesTold[uid];
    if (const auto at = kept.find(uid); at != kept.end() && !at->index()) {
      kept.erase(at);  // read again at the next read
    } else if (at != kept.end()) {
      for (const Change& change : changes) at->apply(change);
      at->version = ++versions;
      // Removed places are squeezed out before they could outgrow the cards themselves.
      if (at->holes > at->at.size()) at->close();
    }
    for (const auto& reading : toldWhileReading.values(uid)) *reading << changes;
    changeSeen();
  }

  static void cardsTold(EBookClientView* view, const GSList* contacts, gpointer data) {
    auto* self = static_cast<State*>(data);
    const QString uid = self->bookOf(view);
    QList<Change> changes;
    // Cards are made only for a book whose cards are kept or about to be.
    const bool wanted = self->kept.contains(uid) || self->toldWhileReading.contains(uid);
    for (const GSList* l = wanted ? contacts : nullptr; l; l = l->next) {
      Change change;
      change.card = cardOf(E_CONTACT(l->data), uid, &change.contact);
      if (!change.contact.isEmpty()) changes << std::move(change);
    }
    self->heard(view, changes);
  }

  static void cardsRemoved(EBookClientView* view, const GSList* uids, gpointer data) {
    QList<Change> changes;
    for (const GSList* l = uids; l; l = l->next)
      if (l->data) changes << Change{QString::fromUtf8(static_cast<const char*>(l->data)), std::nullopt};
    static_cast<State*>(data)->heard(view, changes);
  }

  void changeSeen() {
    if (debounce || !watcher || stopping) return;
    // The first change starts the wait; the ones after it within the wait are told with it.
    debounce = timerOn(context, options.changeDebounceMs, &State::tell, this);
  }

  static gboolean tell(gpointer data) {
    auto* self = static_cast<State*>(data);
    g_source_unref(self->debounce);
    self->debounce = nullptr;
    if (self->watcher) self->watcher();
    return G_SOURCE_REMOVE;
  }

  void ensureView(const QString& uid, EBookClient* client) {
    if (!watcher || views.contains(uid) || viewsPending.contains(uid)) return;
    viewsPending.insert(uid);
    auto op = std::make_shared<Op>(this, options.connectTimeoutMs, QStringLiteral("Watching a book"));
    const QByteArray query = allContactsQuery().toUtf8();
    g_object_ref(client);
    e_book_client_get_view(client, query.constData(), op->cancel, finished, then([this, op, uid, client](GObject*, GAsyncResult* result) {
      viewsPending.remove(uid);
      EBookClientView* view = nullptr;
      GError* e = nullptr;
      const bool ok = e_book_client_get_view_finish(client, result, &view, &e);
      g_object_unref(client);
      // A book removed while its view was being made is not watched.
      if (!ok || !view || stopping || !clients.contains(QStringLiteral("book:") + uid)) {
        g_clear_error(&e);
        if (view) g_object_unref(view);
        return;
      }
      // Only what changes from now on: the contacts already there were just read.
      e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NONE, nullptr);
      g_signal_connect(view, "objects-added", G_CALLBACK(&State::cardsTold), this);
      g_signal_connect(view, "objects-modified", G_CALLBACK(&State::cardsTold), this);
      g_signal_connect(view, "objects-removed", G_CALLBACK(&State::cardsRemoved), this);
      e_book_client_view_start(view, &e);
      if (e) {
        g_clear_error(&e);
        dropView(view);
        return;
      }
      views.insert(uid, view);
    }));
  }

  void watch(std::function<void()> changed) {
    watcher = std::move(changed);
    if (!watcher) {
      for (EBookClientView* v : std::as_const(views)) dropView(v);
      views.clear();
      kept.clear();
      dropTimer(debounce);
      return;
    }
    for (auto it = clients.cbegin(); it != clients.cend(); ++it)
      if (kindOf(it.key()) == QStringLiteral("book")) ensureView(it.key().mid(5), E_BOOK_CLIENT(it.value()));
  }

  // ---- Writing ----

  template <class Answer>
  void deadlineFor(const std::shared_ptr<Answer>& once, int ms, const std::function<void()>& onTimeout) {
    once->onDeadline = onTimeout;
    once->deadline = timerOn(context, ms, &State::deadlinePassed<Answer>, once.get());
  }
  template <class Answer>
  static gboolean deadlinePassed(gpointer data) {
    auto* once = static_cast<Answer*>(data);
    // The timer goes with this call; the answer must not destroy it again.
    g_source_unref(once->deadline);
    once->deadline = nullptr;
    if (once->onDeadline) once->onDeadline();
    return G_SOURCE_REMOVE;
  }

  void addContact(const QString& first, const QString& last, const QString& mail, AddDone done) {
    auto once = std::make_shared<Once<Error, bool>>();
    once->done = std::move(done);
    const int limit = options.writeTimeoutMs;
    deadlineFor(once, limit, [once, limit] { once->answer(failure(TimedOut, QStringLiteral("no answer within %1 ms").arg(limit)), false); });
    withRegistry([this, once, first, last, mail](Error e) {
      if (!e.ok()) return once->answer(e, false);
      ESource* source = e_source_registry_ref_default_address_book(registry);
      if (!source) return once->answer(failure(NoDefault, QStringLiteral("GNOME Contacts has no default address book.")), false);
      withClient(source, QStringLiteral("book"), [this, once, first, last, mail, uid = QString::fromUtf8(e_source_get_uid(source))](Error e, EClient* c) {
        if (!e.ok()) return once->answer(e, false);
        EBookClient* client = E_BOOK_CLIENT(c);
        EBookQuery* q = e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, mail.toUtf8().constData());
        GText query{e_book_query_to_string(q)};
        e_book_query_unref(q);
        auto op = std::make_shared<Op>(this, options.writeTimeoutMs, QStringLiteral("Looking for %1").arg(mail));
        g_object_ref(client);
        e_book_client_get_contacts_uids(client, query.text, op->cancel, finished, then([this, once, op, client, first, last, mail, uid](GObject*, GAsyncResult* result) {
          GSList* uids = nullptr;
          GError* e = nullptr;
          if (!e_book_client_get_contacts_uids_finish(client, result, &uids, &e)) {
            once->answer(op->errorOf(e), false);
            g_clear_error(&e);
            g_object_unref(client);
            forget(QStringLiteral("book:") + uid);
            return;
          }
          const bool held = uids != nullptr;
          g_slist_free_full(uids, g_free);
          if (held) {
            g_object_unref(client);
            return once->answer(Error::none(), false);
          }
          add(client, first, last, mail, uid, once);
          g_object_unref(client);
        }));
      });
      g_object_unref(source);
    });
  }

  void add(EBookClient* client, const QString& first, const QString& last, const QString& mail, const QString& uid,
           const std::shared_ptr<Once<Error, bool>>& once) {
    EContact* contact = e_contact_new();
    EContactName* name = e_contact_name_new();
    name->given = g_strdup(first.toUtf8().constData());
    name->family = g_strdup(last.toUtf8().constData());
    e_contact_set(contact, E_CONTACT_NAME, name);
    e_contact_name_free(name);
    const QString full = QStringList{first, last}.join(u' ').trimmed();
    e_contact_set(contact, E_CONTACT_FULL_NAME, (full.isEmpty() ? mail : full).toUtf8().constData());
    e_contact_set(contact, E_CONTACT_EMAIL_1, mail.toUtf8().constData());
    auto op = std::make_shared<Op>(this, options.writeTimeoutMs, QStringLiteral("Adding %1 to GNOME Contacts").arg(mail));
    g_object_ref(client);
    e_book_client_add_contact(client, contact, E_BOOK_OPERATION_FLAG_NONE, op->cancel, finished, then([this, once, op, client, uid](GObject*, GAsyncResult* result) {
      GError* e = nullptr;
      gchar* added = nullptr;
      const bool ok = e_book_client_add_contact_finish(client, result, &added, &e);
      g_free(added);
      g_object_unref(client);
      if (!ok) {
        once->answer(op->errorOf(e), false);
        g_clear_error(&e);
        forget(QStringLiteral("book:") + uid);
        return;
      }
      once->answer(Error::none(), true);
    }));
    g_object_unref(contact);
  }

  // ---- Calendars ----

  void withCalendar(ItemKind kind, std::function<void(Error, ECalClient*, QString key)> next) {
    withRegistry([this, kind, next](Error e) {
      if (!e.ok()) return next(e, nullptr, {});
      ESource* source = kind == ItemKind::Event ? e_source_registry_ref_default_calendar(registry) : e_source_registry_ref_default_task_list(registry);
      if (!source) return next(failure(NoDefault, QStringLiteral("The desktop has no default calendar or task list.")), nullptr, {});
      const QString prefix = kind == ItemKind::Event ? QStringLiteral("events") : QStringLiteral("tasks");
      const QString key = prefix + u':' + QString::fromUtf8(e_source_get_uid(source));
      withClient(source, prefix, [next, key](Error e, EClient* c) { next(e, c ? E_CAL_CLIENT(c) : nullptr, key); });
      g_object_unref(source);
    });
  }

  void save(ItemKind kind, const QByteArray& component, SaveDone done) {
    auto once = std::make_shared<Once<Error, QString>>();
    once->done = std::move(done);
    const int limit = options.saveTimeoutMs;
    deadlineFor(once, limit, [once, limit] { once->answer(failure(TimedOut, QStringLiteral("The calendar did not answer within %1 ms").arg(limit)), QString()); });
    withCalendar(kind, [this, once, component](Error e, ECalClient* client, QString key) {
      if (!e.ok()) return once->answer(e, QString());
      ICalComponent* item = i_cal_component_new_from_string(component.constData());
      if (!item) return once->answer(failure(BadItem, QStringLiteral("The calendar item could not be read.")), QString());
      auto op = std::make_shared<Op>(this, options.saveTimeoutMs, QStringLiteral("Saving in the calendar"));
      g_object_ref(client);
      e_cal_client_create_object(client, item, E_CAL_OPERATION_FLAG_NONE, op->cancel, finished, then([this, once, op, client, key](GObject*, GAsyncResult* result) {
        GError* e = nullptr;
        gchar* uid = nullptr;
        const bool ok = e_cal_client_create_object_finish(client, result, &uid, &e);
        g_object_unref(client);
        GText saved{uid};
        if (!ok) {
          once->answer(op->errorOf(e), QString());
          g_clear_error(&e);
          forget(key);
          return;
        }
        once->answer(Error::none(), saved.str());
      }));
      g_object_unref(item);
    });
  }

  void readItem(ItemKind kind, const QString& uid, ItemDone done) {
    auto once = std::make_shared<Once<Error, QByteArray>>();
    once->done = std::move(done);
    const int limit = options.saveTimeoutMs;
    deadlineFor(once, limit, [once, limit] { once->answer(failure(TimedOut, QStringLiteral("The calendar did not answer within %1 ms").arg(limit)), QByteArray()); });
    withCalendar(kind, [this, once, uid](Error e, ECalClient* client, QString key) {
      if (!e.ok()) return once->answer(e, QByteArray());
      auto op = std::make_shared<Op>(this, options.saveTimeoutMs, QStringLiteral("Reading the calendar"));
      g_object_ref(client);
      e_cal_client_get_object(client, uid.toUtf8().constData(), nullptr, op->cancel, finished, then([this, once, op, client, key](GObject*, GAsyncResult* result) {
        GError* e = nullptr;
        ICalComponent* item = nullptr;
        const bool ok = e_cal_client_get_object_finish(client, result, &item, &e);
        g_object_unref(client);
        if (!ok || !item) {
          once->answer(op->errorOf(e), QByteArray());
          g_clear_error(&e);
          return;
        }
        GText text{i_cal_component_as_ical_string(item)};
        g_object_unref(item);
        once->answer(Error::none(), QByteArray(text.text ? text.text : ""));
      }));
    });
  }

  // ---- The end ----

  // On the worker: cancels what runs and lets the loop take their answers before it ends.
  void wind() {
    stopping = true;
    watch(nullptr);
    for (Op* op : std::as_const(running)) g_cancellable_cancel(op->cancel);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((!running.isEmpty() || registryPending) && std::chrono::steady_clock::now() < until) g_main_context_iteration(context, FALSE);
    for (EClient* c : std::as_const(clients)) g_object_unref(c);
    clients.clear();
    if (registry) g_signal_handlers_disconnect_by_data(registry, this);
    if (registry) g_object_unref(registry);
    registry = nullptr;
    g_main_loop_quit(loop);
  }
};

bool EdsWorker::compiled() { return true; }

std::shared_ptr<EdsWorker> EdsWorker::start(Options options) { return std::shared_ptr<EdsWorker>(new EdsWorker(options)); }

EdsWorker::EdsWorker(Options options) : state_(std::make_shared<State>()) {
  State* s = state_.get();
  s->options = options;
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  s->thread = std::thread([s] {
    g_main_context_push_thread_default(s->context);
    g_main_loop_run(s->loop);
    g_main_context_pop_thread_default(s->context);
  });
}

EdsWorker::~EdsWorker() { stop(); }

void EdsWorker::stop() {
  State* s = state_.get();
  {
    std::lock_guard lock(s->mutex);
    if (s->stopped) return;
  }
  // The winding is the last job the loop takes; what was queued after it is told the worker stopped.
  s->post([s] { s->wind(); }, {});
  {
    std::lock_guard lock(s->mutex);
    s->stopped = true;
  }
  if (s->thread.joinable()) s->thread.join();
  std::deque<Job> left;
  {
    std::lock_guard lock(s->mutex);
    left.swap(s->jobs);
  }
  for (Job& job : left)
    if (job.abandoned) job.abandoned();
  g_main_loop_unref(s->loop);
  g_main_context_unref(s->context);
}

void EdsWorker::readContacts(CardsDone done) {
  State* s = state_.get();
  s->post([s, done] { s->readContacts(done); }, [s, done] { done(s->stoppedError(), {}); });
}

void EdsWorker::addContact(QString first, QString last, QString mail, AddDone done) {
  State* s = state_.get();
  s->post([s, first, last, mail, done] { s->addContact(first, last, mail, done); }, [s, done] { done(s->stoppedError(), false); });
}

void EdsWorker::watchContacts(std::function<void()> changed) {
  State* s = state_.get();
  s->post([s, changed] { s->watch(changed); }, {});
}

void EdsWorker::saveCalendarItem(ItemKind kind, QByteArray component, SaveDone done) {
  State* s = state_.get();
  s->post([s, kind, component, done] { s->save(kind, component, done); }, [s, done] { done(s->stoppedError(), {}); });
}

void EdsWorker::readCalendarItem(ItemKind kind, QString uid, ItemDone done) {
  State* s = state_.get();
  s->post([s, kind, uid, done] { s->readItem(kind, uid, done); }, [s, done] { done(s->stoppedError(), {}); });
}

#endif

}  // namespace skylark
