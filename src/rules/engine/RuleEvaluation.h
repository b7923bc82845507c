// How a rule's conditions test a message, twice over: the literal steps, which read the record and
// lower-case both texts at every test, and the prepared form the engine runs, where a message's
// texts are read and lower-cased once into a view, each condition's text once per run, and the
// address store and groups become hash sets once per run. Both give the same answers (a test
// checks them case by case); only the prepared form is fast enough to run beside the sync.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "rules/model/RulesModel.h"

namespace skylark {

class AddressModel;
class GroupModel;

// What kind of run a test belongs to.
inline constexpr int kRuleTestPreview = 0;
inline constexpr int kRuleTestIncoming = 1;
inline constexpr int kRuleTestOutgoing = 2;

// The body text a Message Content condition reads at most: a huge message costs no more.
inline constexpr qsizetype kRuleContentChars = 1024 * 1024;

// The address store as the contact clauses read it.
using RuleAddressStore = std::function<QList<std::shared_ptr<AddressModel>>()>;

// ---- The literal steps ----
bool TestConditionLiteral(const ConditionModel& condition, const LightModelPtr& message, int type, const FolderPtr& folder,
                          const RuleAddressStore& addresses, qint64 nowSecs);
// The rule's all/any choice over its conditions, in list order.
bool TestRuleLiteral(const RulesModel& rule, const LightModelPtr& message, int type, const FolderPtr& folder,
                     const RuleAddressStore& addresses, qint64 nowSecs);

// ---- The prepared form ----

// A message as the rules read it, made once per message and run.
struct RuleMessageView {
  LightModelPtr message;
  QString from, to, cc, any, subject;  // lower-cased display texts
  QString senderMail;                  // lower-cased; empty without a sender
  bool hasContent = false;             // the body is stored
  QString content;                     // lower-cased plain text of the body, when stored
  QStringList attachmentNames;         // lower-cased, in order
  QStringList attachmentExtensions;    // lower-cased, in order
  qint64 dateSecs = 0;
  // What the run's rules read besides the addresses, subject and date: the body, the attachments
  // (each may have to be read from the store, so only when a rule asks).
  struct Reads {
    bool content = true, attachments = true;
    // The texts only some clauses read.
    bool from = true, to = true, cc = true, any = true, subject = true, senderMail = true;
    // The any-recipient text joined into one: only a condition text with a blank in it can span
    // two of its parts, every other one is answered from the parts.
    bool anyJoined = true;
  };
  // `invertedNames` is the display-name preference (last name first), read once for the run.
  static RuleMessageView of(const LightModelPtr& message, Reads reads, bool invertedNames = false);
};

// The run's address store and groups as sets of lower-cased addresses, each made once.
class RuleContacts {
 public:
  using Set = std::shared_ptr<const QSet<QString>>;
  // The set made from the store the first time a contact clause asks.
  explicit RuleContacts(RuleAddressStore addresses) : source_(std::move(addresses)) {}
  // A set made before (shared by the runs of a few seconds).
  explicit RuleContacts(std::function<Set()> made) : made_(std::move(made)) {}
  // The store asked mail by mail: no set is made.
  static RuleContacts asking(std::function<bool(const QString& lowered)> holds) {
    RuleContacts c(RuleAddressStore{});
    c.holds_ = std::move(holds);
    return c;
  }
  static Set setOf(const QList<std::shared_ptr<AddressModel>>& addresses);
  bool hasAddress(const QString& lowered);
  bool inGroup(const std::shared_ptr<GroupModel>& group, const QString& lowered);

 private:
  RuleAddressStore source_;
  std::function<Set()> made_;
  std::function<bool(const QString&)> holds_;
  Set addresses_;
  QHash<const GroupModel*, QSet<QString>> groups_;
};

// One rule made ready for a run: its conditions' texts lower-cased, their day limits computed,
// their accounts, folders and groups resolved, once.
class PreparedRule {
 public:
  PreparedRule(const RulePtr& rule, qint64 nowSecs);
  const RulePtr& rule() const { return rule_; }
  bool readsContent() const { return readsContent_; }
  bool readsAttachments() const { return readsAttachments_; }
  // What a run with this rule must put in its views.
  void addReads(RuleMessageView::Reads& reads) const;
  bool matches(const RuleMessageView& view, int type, const FolderPtr& folder, RuleContacts& contacts) const;

 private:
  struct Condition {
    qint64 clause = 0, option = 0;
    QString text;       // lower-cased
    qint64 limit = 0;   // the day clause's limit, seconds since 1970
    bool limitOk = false;
    bool spaced = false;  // the text holds a blank
    AccountModelPtr account;
    FolderPtr folder;
    std::shared_ptr<GroupModel> group;
  };
  bool test(const Condition& c, const RuleMessageView& view, int type, const FolderPtr& folder, RuleContacts& contacts) const;
  // An any-recipient condition whose text holds no blank, over the joined text's parts.
  static bool testAnyParts(const Condition& c, const RuleMessageView& view);

  RulePtr rule_;
  QString name_;
  qint64 all_ = 1;
  bool readsContent_ = false, readsAttachments_ = false;
  std::vector<Condition> conditions_;
};

// An address as the text clauses read it (the record's plaindesc with the preference given):
// full name, or company without one, then a blank and the address.
QString displayText(const AddressModel& address, bool invertedNames);
void appendDisplayText(QString& out, const AddressModel& address, bool invertedNames);
// The text comparison of options 1 to 5 over texts already lower-cased.
bool CheckLoweredString(const QString& text, const QString& conditionText, qint64 option);
// The limit of "newer/older than N days": local midnight N days before today.
qint64 RuleDayLimit(qint64 days, qint64 nowSecs);
// Whether an extension (lower-cased) belongs to an attachment-type option.
bool AttachmentTypeHas(qint64 option, const QString& extension);

}  // namespace skylark
