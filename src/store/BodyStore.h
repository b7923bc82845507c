// Stores a message's bodies (table Body), its excerpt mark, the body text of its full-text row and
// its two attachment lists; one body at a time or many in one transaction per shard.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "model/LightModel.h"

namespace skylark {

class MessageStore;

class BodyStore {
 public:
  explicit BodyStore(MessageStore& owner);

  // The largest message whose body is stored: its plain and HTML forms together must stay within
  // what one SQLite row takes (a billion bytes), with room for the HTML's escapes.
  static constexpr qsizetype kMaxMessageBytes = qsizetype(200) << 20;
  // The text searched and shown as the excerpt is made from at most this much of a body.
  static constexpr qsizetype kSearchTextChars = qsizetype(4) << 20;

  // A missing body (not the empty string) makes the body write fail; a missing excerpt makes only
  // the excerpt mark fail. True when the Body row was written. `flattenHtml`: the HTML body
  // already flattened by the caller, or nothing.
  bool AddBody(const LightModelPtr& lm, const std::optional<QString>& body, const std::optional<QString>& html,
               const std::optional<QString>& excerpt, bool updateSearch,
               const std::optional<QString>& flattenHtml = std::nullopt);

  struct BodyEntry {
    LightModelPtr message;  // only its row id is used
    QString body, html, excerpt;
    std::optional<QString> flatten;
    // With `utf8`, the two bodies are these UTF-8 forms instead of `body` and `html`, stored as
    // they stand: a large body reaches the store without a UTF-16 form or a conversion's copy.
    bool utf8 = false;
    QByteArray bodyUtf8{}, htmlUtf8{};
    // The HTML is the plain body escaped (htmlFromPlainText): the row stores no HTML (NULL) and
    // its readers make it from the plain body (ShownHtml); the HTML forms above are not used.
    bool htmlIsPlain = false;
    // The search text when made already (SearchTextOf), so the writer need not make it.
    std::optional<QString> searchText{};
    // The message's parts as AddAttachments stores them, when it has any: AddBodyMultiple writes
    // them with the excerpt mark in one statement, so a message is never marked as having its
    // body while its parts' lists are missing.
    std::optional<QList<AttachmentPtr>> attachments{};
  };
  // The text the full-text row of an entry takes.
  static QString SearchTextOf(const BodyEntry& entry);
  // One body from its entry, as AddBody does (`flatten`: the flattened HTML or nothing).
  bool AddBodyEntry(const BodyEntry& entry, bool updateSearch);
  // One transaction per Body shard (and one per Message shard for the excerpt marks and the
  // entries' attachment lists); the search texts go to the index's queue
  // (FullTextSearch::EnqueueBodies). An entry is written when its body, its mark and its lists
  // are, all committed. True when every entry was written; `written`, when given, receives one
  // flag per entry, in order.
  bool AddBodyMultiple(const QList<BodyEntry>& entries, bool updateSearch, QList<bool>* written = nullptr);

  // Inline parts (internalx 1) and attachments proper (internalx 0), each in order; records with
  // another value are in neither. True only when both lists were written; an empty list is
  // refused.
  bool AddAttachments(const LightModelPtr& lm, const QList<AttachmentPtr>& attachments);

  // The HTML a stored row shows: its HTML column, or for a row that stores none (a plain body
  // shown as it stands) the plain body escaped, as the message's parser renders it.
  static std::optional<QString> ShownHtml(const std::optional<QString>& plain, const std::optional<QString>& html);

  // The search text of a body: the flattened HTML given, else the HTML body flattened, else the
  // plain body flattened; lower-cased.
  static QString SearchText(const QString& plain, const QString& html, const std::optional<QString>& flattened);
  // The first kSearchTextChars characters of UTF-8 text, decoded: what search and excerpt are
  // made from, without decoding the rest.
  static QString LeadingText(const QByteArray& utf8);

 private:
  void logDb(const QString& text) const;
  bool addOne(qint64 rowid, const QVariantList& bodyArgs, const std::optional<QString>& excerpt, bool updateSearch,
              const std::function<QString()>& searchText);

  MessageStore& owner_;
};

}  // namespace skylark
