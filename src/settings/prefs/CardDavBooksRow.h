// The Advanced pane's list of the user's CardDAV servers and their books, one line a book with
// its state (cards kept, when synced, why a sync failed), the servers' Add… (a sheet asking the
// server's address, the user and the app password, listed only once the server took them) and
// Remove, and the pop-up of the book "Add to Contacts" writes to. The row keeps nothing itself:
// what it shows comes from its ports, asked again whenever they tell of a change.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

#include "settings/prefs/PrefsPorts.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class KAlert;
class KButton;
class KLabel;
class KPopUpButton;
class KSecureTextField;
class KTableView;
class KTextField;

class CardDavBooksRow final : public FlippedView {
 public:
  static constexpr double kWidth = 390, kHeight = 192;
  CardDavBooksRow(const QPointF& origin, CardDavBooksPorts ports);
  ~CardDavBooksRow() override;

  // What a line says of its book (or of its server while it lists none).
  static QString lineText(const CardDavBooksPorts::Line& line);
  // The same as the list draws it: the book and where it is, and its state on a line of its own.
  static std::pair<QString, QString> lineParts(const CardDavBooksPorts::Line& line);

  // Asks the lines again and shows them.
  void reload();
  QStringList lineTexts() const;
  // What the list's cells show now, a line of text for each (made where the table has none yet).
  QStringList drawnTexts() const;
  const QList<CardDavBooksPorts::Line>& lines() const { return lines_; }

  KTableView* table() const { return table_; }
  KButton* addButton() const { return add_; }
  KButton* removeButton() const { return remove_; }
  KPopUpButton* targetPopUp() const { return target_; }
  KLabel* statusLabel() const { return status_; }
  QString status() const;

  // The Add… sheet while it is open, and its fields.
  KAlert* addSheet() const { return sheet_.data(); }
  KTextField* sheetServer() const { return sheetServer_; }
  KTextField* sheetUser() const { return sheetUser_; }
  KSecureTextField* sheetPassword() const { return sheetPassword_; }

  void openAddSheet(const QString& server = {}, const QString& user = {}, const QString& why = {});

 private:
  class Source;
  void submit(const QString& server, const QString& user, const QString& password);
  void removeSelected();
  void selectionChanged();

  CardDavBooksPorts ports_;
  std::shared_ptr<Source> source_;
  QList<CardDavBooksPorts::Line> lines_;
  KTableView* table_ = nullptr;
  KButton* add_ = nullptr;
  KButton* remove_ = nullptr;
  KPopUpButton* target_ = nullptr;
  KLabel* status_ = nullptr;
  QPointer<KAlert> sheet_;
  KTextField* sheetServer_ = nullptr;
  KTextField* sheetUser_ = nullptr;
  KSecureTextField* sheetPassword_ = nullptr;
  std::shared_ptr<void> watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
