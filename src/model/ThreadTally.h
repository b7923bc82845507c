// A conversation's running sums for its row: how many members each view of it keeps and how many
// of them are unread, kept as members join, leave and change, so drawing a row of a conversation
// of any size reads a few numbers instead of walking its members.
#pragma once

#include <QHash>
#include <QList>
#include <QVarLengthArray>

#include <array>
#include <memory>
#include <utility>

namespace skylark {

class LightModel;

class ThreadTally {
 public:
  // Which members a view of the conversation keeps, by the account's trash and spam folders.
  enum class Keep { Plain, Trash, Spam, All };
  // How the selected folder reads a member's unread state (as `LightModel::flagsforFolder`
  // does): not at all, by the member's whole map, or by its entry in one folder (its whole map
  // when it has none there).
  struct Reading {
    enum Kind { None, Virtual, Folder } kind = None;
    qint64 folder = 0;
  };

  ThreadTally(qint64 trashFolder, qint64 spamFolder) : trash_(trashFolder), spam_(spamFolder) {}
  // Whether the sums were made with these trash and spam folders.
  bool madeFor(qint64 trashFolder, qint64 spamFolder) const { return trash_ == trashFolder && spam_ == spamFolder; }

  // Counts the member, or counts it again from its current entries when it is in already.
  void put(const std::shared_ptr<LightModel>& member);
  // Counts a member that is in again from its current entries; false when it is not in.
  bool recount(const LightModel* member);
  void take(const LightModel* member);
  qsizetype size() const { return shares_.size(); }

  qint64 count(Keep keep) const;
  qint64 unread(Keep keep, Reading reading) const;
  // The folders with an entry of at least one member the view keeps.
  QList<qint64> folders(Keep keep) const;

  // The length of the list the sums follow, when they last followed it.
  qsizetype followed = 0;

 private:
  enum Class : uint8_t { kPlain = 0, kInTrash = 1, kInSpam = 2 };
  struct Share {
    std::shared_ptr<LightModel> member;
    uint8_t cls = kPlain;
    bool local = false;
    bool anyUnseen = false;
    QVarLengthArray<std::pair<qint64, bool>, 2> folders;  // folder, unseen there
  };
  struct InFolder {
    qint64 members = 0;
    std::array<qint64, 4> kept{}, anyUnseen{}, unseen{};  // by class
  };
  Share shareOf(const std::shared_ptr<LightModel>& member) const;
  void add(const Share& share, int sign);

  qint64 trash_, spam_;
  QHash<const LightModel*, Share> shares_;
  std::array<qint64, 4> members_{}, anyUnseen_{};
  QHash<qint64, InFolder> folders_;
};

}  // namespace skylark
