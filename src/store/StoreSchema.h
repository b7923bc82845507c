// The tables, indexes and column upgrades of every store file: the per-account shards, Rfc.db and
// Data.db, and the application's Local.db. Creation is idempotent; a shard file's upgrades are
// numbered steps recorded in its PRAGMA user_version, so an upgraded file runs none of them again.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace skylark {

class DbQuill;

struct StoreSchema {
  // Table (and file) names.
  static inline const QString kMessage = QStringLiteral("Message");
  static inline const QString kBody = QStringLiteral("Body");
  static inline const QString kSearch = QStringLiteral("Search");
  static inline const QString kRfc = QStringLiteral("Rfc");
  static inline const QString kData = QStringLiteral("Data");
  static inline const QString kFolder = QStringLiteral("Folder");
  static inline const QString kMessageId = QStringLiteral("MessageId");
  static inline const QString kThread = QStringLiteral("Thread");
  static inline const QString kSubjectThread = QStringLiteral("SubjectThread");
  static inline const QString kReply = QStringLiteral("Reply");
  static inline const QString kAccounts = QStringLiteral("Accounts");
  static inline const QString kLocalDb = QStringLiteral("Local");
  static inline const QString kLocal = QStringLiteral("Local");
  static inline const QString kOperation = QStringLiteral("Operation");
  static inline const QString kRule = QStringLiteral("Rule");
  static inline const QString kPassedOver = QStringLiteral("PassedOver");
  static inline const QString kExchangeIndex = QStringLiteral("ExchangeIndex");
  static inline const QString kExchangeReset = QStringLiteral("ExchangeReset");
  static inline const QString kExchangeInFlight = QStringLiteral("ExchangeInFlight");
  static inline const QString kExchangeFieldsDue = QStringLiteral("ExchangeFieldsDue");
  static inline const QString kExchangeDeletionsDue = QStringLiteral("ExchangeDeletionsDue");

  struct Index {
    QString suffix;   // the index is named table + suffix
    QString columns;  // "messageId"
    bool unique = false;
  };
  // "CREATE TABLE IF NOT EXISTS <table> (<columns>)", then its indexes in order. On failure
  // writes "[<level>] Cannot Create Table <table>" and skips the indexes. True when created.
  static bool CreateTable(DbQuill& db, const QString& table, const QString& columns, const QList<Index>& indexes,
                          bool errorLevel);

  // The column lists, exactly in their stored order.
  static const QString& MessageColumns();
  static const QList<Index>& MessageIndexes();
  // The columns added to Message after its first version, in the order they are added:
  // (column, "ALTER TABLE %1 ADD %2 …" with %1 table and %2 column).
  struct ColumnUpgrade {
    QString column;
    QString statement;
  };
  static const QList<ColumnUpgrade>& MessageUpgrades();
  // Adds each missing column of MessageUpgrades in order; answers the columns added.
  static QStringList UpgradeMessageTable(DbQuill& db, const QString& table);
  static const QString& BodyColumns();
  static const QString& SearchColumns();  // the FTS4 column list
  static const QString& RfcColumns();
  static const QString& AccountsColumns();

  // ---- Numbered upgrades ----
  // One step brings a file from version `version` - 1 to `version`. Steps are idempotent, so a
  // file written before versions were kept (version 0) takes every step safely.
  struct Step {
    int version;
    std::function<bool(DbQuill&)> run;
  };
  static int UserVersion(DbQuill& db);
  // Runs, in order, every step above the file's version, recording the version after each that
  // succeeded; stops at the first that fails. Answers the version the file is now at.
  static int UpgradeFile(DbQuill& db, const QList<Step>& steps);
  // The shard files' steps: Message (1 the table and its indexes, 2 the later columns), Body and
  // Rfc (1 the table), Search (1 the full-text table, 2 every row's docid checked to equal its
  // idx column, which lets searches answer by docid).
  static constexpr int kMessageVersion = 2;
  static constexpr int kSearchVersion = 2;
  static int InitMessageShard(DbQuill& db);
  static int InitBodyShard(DbQuill& db);
  static int InitRfcFile(DbQuill& db);
  static int InitSearchShard(DbQuill& db);

  // Data.db's steps: 1 its five tables (Folder, MessageId, Thread, SubjectThread, Reply) with
  // their indexes, made by the calls below in this order; 2 PassedOver, the checks that missed
  // each message a folder's server lists but answers unreadably; 3 ExchangeIndex (an Exchange
  // item's row: its number is the message's uid in its folder) and ExchangeReset (the folders
  // being read again from no state, with the generation their rows are marked with).
  // 7 ExchangeDeletionsDue (the messages a page deleted that are still to leave the store).
  static constexpr int kDataVersion = 7;
  static int InitDataFile(DbQuill& data);
  // Data.db's tables one by one, in the order the account opens them.
  static bool InitalizeFolders(DbQuill& data);
  static bool InitializeMessageIds(DbQuill& data);
  static bool InitalizeThreads(DbQuill& data);
  static bool InitializeSubjectThreads(DbQuill& data);
  static bool InitializeReply(DbQuill& data);
  static bool InitializePassedOver(DbQuill& data);
  static bool InitializeExchangeIndex(DbQuill& data);
  static bool InitializeExchangeInFlight(DbQuill& data);
  static bool InitializeExchangeFieldsDue(DbQuill& data);
  static bool InitializeExchangeDeletionsDue(DbQuill& data);
  static bool IndexExchangePending(DbQuill& data);
  // Local.db's steps: 1 Local, Operation with its three indexes, Rule; 2 the columns of Local
  // that make sending once durable (LocalSendColumns, in order); 3 SentAwaitingRules; 4 Local's
  // draftChanged (a draft saved on this computer since its last upload to Drafts began). Answers
  // the version reached.
  static constexpr int kLocalVersion = 4;
  static const QList<ColumnUpgrade>& LocalSendColumns();
  static int InitLocalDb(DbQuill& local);
};

}  // namespace skylark
