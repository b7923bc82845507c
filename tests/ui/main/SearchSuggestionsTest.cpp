// The suggestion rows of a text, the newest answer alone applied, and the keyboard's moves.
#include "ui/main/SearchSuggestions.h"

#include "model/AddressModel.h"
#include "support/HeldQueue.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

namespace skylark {
namespace {

QList<AddressPtr> addresses(int n, const QString& stem) {
  QList<AddressPtr> out;
  for (int i = 0; i < n; ++i)
    out << AddressModel::initWithMailName(QStringLiteral("%1%2@example.org").arg(stem).arg(i), QStringLiteral("%1 %2").arg(stem).arg(i));
  return out;
}

// The rows as "type:text" items, for a table.
QStringList shape(const QList<SuggestionRow>& rows) {
  QStringList out;
  for (const SuggestionRow& r : rows) out << QStringLiteral("%1:%2").arg(r.model->type).arg(r.text);
  return out;
}

int count(const QList<SuggestionRow>& rows, qint64 type) {
  return int(std::count_if(rows.begin(), rows.end(), [type](const SuggestionRow& r) { return r.model->type == type; }));
}

SuggestionFolderSection section(const QString& account, const QStringList& names) {
  SuggestionFolderSection s;
  s.accountName = account;
  for (const QString& n : names) {
    s.folders << FolderPtr();
    s.names << n;
  }
  return s;
}

TEST(SearchSuggestions, RowsOfATextAsTheSectionsSay) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const auto dates = SearchSuggestions::dateWords();
  QLocale::setDefault(QLocale::system());
  const QList<AddressPtr> many = addresses(25, QStringLiteral("ann"));
  const QList<AddressPtr> fifteen = addresses(15, QStringLiteral("ann"));
  const struct {
    const char* what;
    QString text;
    QList<AddressPtr> people;
    int rows, dateRows, peopleRows, folderRows;
  } cases[] = {
      {"day: today, yesterday and the seven weekdays", QStringLiteral("day"), {}, 1 + 1 + 9, 9, 0, 0},
      {"week: this week and last week", QStringLiteral("Week"), {}, 1 + 1 + 2, 2, 0, 0},
      {"nothing matches: the search everywhere alone", QStringLiteral("zzqx"), {}, 1, 0, 0, 0},
      {"25 addresses: 20 people", QStringLiteral("ann"), many, 1 + 2 + 20, 0, 20, 0},
      {"15 addresses: 15 people", QStringLiteral("ann"), fifteen, 1 + 2 + 15, 0, 15, 0},
      {"blank: no row at all", QStringLiteral("   "), many, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const QList<AddressPtr> people = c.people;
    const auto rows = SearchSuggestions::rowsFor(c.text, dates, [people](const QString&) { return people; }, {});
    EXPECT_EQ(rows.size(), c.rows) << c.what << ": " << shape(rows).join(u'|').toStdString();
    EXPECT_EQ(count(rows, kSearchSender), c.peopleRows) << c.what;
    int dateRows = 0;
    for (const SuggestionRow& r : rows) dateRows += r.model->type > 100;
    EXPECT_EQ(dateRows, c.dateRows) << c.what;
    if (c.rows > 0) {
      EXPECT_EQ(rows.first().model->type, kSearchAny) << c.what;
      EXPECT_EQ(rows.first().model->stringx(), c.text.trimmed().toLower()) << c.what;
    }
  }
  // The people section: its header, the sender row, then the people in the order given.
  const auto rows = SearchSuggestions::rowsFor(QStringLiteral("ann"), dates, [&](const QString&) { return fifteen; }, {});
  EXPECT_EQ(rows[1].model->type, kSearchPeopleHeader);
  EXPECT_EQ(rows[1].text, QStringLiteral("PEOPLE"));
  EXPECT_EQ(rows[2].model->type, kSearchSenderContains);
  EXPECT_EQ(rows[2].text, QStringLiteral("Sender Contains: \"ann\""));
  EXPECT_EQ(rows[3].mail, QStringLiteral("ann0@example.org"));
  EXPECT_EQ(rows[0].text, QStringLiteral("Message Contains: \"ann\""));
}

// All Accounts: the aggregate's own folders first, then each account's with its header; at most
// 20 folders a section; the match is a plain, caseless substring of the request's own text.
TEST(SearchSuggestions, FolderSectionsFollowTheAccountsInOrder) {
  QStringList many;
  for (int i = 0; i < 30; ++i) many << QStringLiteral("Project %1").arg(i);
  const QList<SuggestionFolderSection> sections{section(QStringLiteral("All Accounts"), {QStringLiteral("Inbox"), QStringLiteral("Projects")}),
                                                section(QStringLiteral("ann@example.org"), many),
                                                section(QStringLiteral("bob@example.org"), {QStringLiteral("Sent"), QStringLiteral("a(b")})};
  const auto rows = SearchSuggestions::rowsFor(QStringLiteral("PROJ"), {}, {}, sections);
  ASSERT_GE(rows.size(), 4);
  EXPECT_EQ(rows[1].text, QStringLiteral("FOLDERS All Accounts"));
  EXPECT_EQ(rows[2].text, QStringLiteral("Projects"));
  EXPECT_EQ(rows[3].text, QStringLiteral("FOLDERS ann@example.org"));
  EXPECT_EQ(rows.size(), 1 + 2 + 1 + 20) << shape(rows).join(u'|').toStdString();
  // Characters of patterns are plain text.
  const auto literal = SearchSuggestions::rowsFor(QStringLiteral("a(b"), {}, {}, sections);
  EXPECT_EQ(shape(literal).join(u'|'), QStringLiteral("0:Message Contains: \"a(b\"|10:FOLDERS bob@example.org|11:a(b"));
}

// A request's rows are applied only when it is still the newest: "jo" answered after "joe"
// shows nothing of "jo".
TEST(SearchSuggestions, OnlyTheNewestAnswerIsShown) {
  auto held = std::make_shared<testing::HeldQueue>();
  SearchSuggestionSources sources;
  sources.people = [] {
    return [](const QString& text) {
      return text == QStringLiteral("jo") ? addresses(1, QStringLiteral("john")) : addresses(1, QStringLiteral("joe"));
    };
  };
  int foldersAsked = 0;
  sources.folders = [&foldersAsked] {
    ++foldersAsked;
    return QList<SuggestionFolderSection>{};
  };
  auto s = SearchSuggestions::create(sources, held);
  int changes = 0;
  s->changed = [&] { ++changes; };
  s->show(QStringLiteral("jo"));
  s->show(QStringLiteral("JOE"));
  EXPECT_TRUE(s->isOpen());
  EXPECT_EQ(foldersAsked, 1) << "the folders are taken once while the list is open";
  ASSERT_EQ(held->blocks.size(), 2);
  // The newer one first, then the older one.
  held->blocks.swapItemsAt(0, 1);
  ASSERT_TRUE(held->runNext());
  ASSERT_TRUE(held->runNext());
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return s->applied() == 1 && !s->rows().isEmpty();
  }));
  // The older answer came after it and was dropped: one applied, "joe"'s rows.
  QCoreApplication::processEvents();
  EXPECT_EQ(s->applied(), 1u);
  EXPECT_EQ(s->rowsText(), QStringLiteral("joe"));
  EXPECT_EQ(s->rows().last().mail, QStringLiteral("joe0@example.org"));
  // Return takes a row only for the text now typed.
  s->select(int(s->rows().size()) - 1);
  EXPECT_TRUE(s->rowFor(QStringLiteral("Joe ")));
  EXPECT_FALSE(s->rowFor(QStringLiteral("joel")));
  // The same text again asks nothing; a blank one closes.
  s->show(QStringLiteral("joe"));
  EXPECT_TRUE(held->blocks.isEmpty());
  s->show(QStringLiteral("  "));
  EXPECT_FALSE(s->isOpen());
  EXPECT_TRUE(s->rows().isEmpty());
  EXPECT_FALSE(s->rowFor(QStringLiteral("joe")));
  // A list opened again takes the folders anew.
  s->show(QStringLiteral("jo"));
  EXPECT_EQ(foldersAsked, 2);
}

// The keyboard over rows "0 h a b h c": headers are never selected, moves wrap, Tab goes to the
// first row of the next section, Shift-Tab to the first row of the selection's own.
TEST(SearchSuggestions, KeyboardMovesSkipHeadersAndWrap) {
  auto held = std::make_shared<testing::HeldQueue>();
  SearchSuggestionSources sources;
  sources.people = [] { return [](const QString&) { return addresses(3, QStringLiteral("ann")); }; };
  auto s = SearchSuggestions::create(sources, held);
  s->show(QStringLiteral("ann"));
  ASSERT_TRUE(held->runNext());
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return !s->rows().isEmpty();
  }));
  // Rows: 0 any, 1 header, 2 sender contains, 3..5 people.
  ASSERT_EQ(s->rows().size(), 6);
  EXPECT_EQ(s->selected(), 0) << "the list opens on its first row";
  const struct {
    const char* what;
    int from;
    void (SearchSuggestions::*move)();
    int to;
  } cases[] = {
      {"Down skips the header", 0, &SearchSuggestions::selectNext, 2},
      {"Down on the last row wraps", 5, &SearchSuggestions::selectNext, 0},
      {"Up from the first row wraps to the last", 0, &SearchSuggestions::selectPrev, 5},
      {"Up skips the header", 2, &SearchSuggestions::selectPrev, 0},
      {"Tab on the first row: the row after the next header", 0, &SearchSuggestions::nextSection, 2},
      {"Shift-Tab inside a section: its first row", 4, &SearchSuggestions::prevSection, 2},
      {"Shift-Tab on a section's first row stays", 2, &SearchSuggestions::prevSection, 2},
  };
  for (const auto& c : cases) {
    s->select(c.from);
    ASSERT_EQ(s->selected(), c.from) << c.what;
    (s.get()->*c.move)();
    EXPECT_EQ(s->selected(), c.to) << c.what;
  }
  s->select(1);
  EXPECT_NE(s->selected(), 1) << "a header was selected";
}

}  // namespace
}  // namespace skylark
