// The senders' pictures as the program uses them: the store of pictures the user gave senders,
// given to the rows' pictures (IconProxy) as their source, and every change redrawing the list.
// The accounts' prefetch reaches it as their pictures part. While the user allows it, a sender
// a row shows without any picture of ours is looked up on the web (Gravatar, then the icon of the
// sender's site), the look-up queued
// from the paint without waiting; what it finds is stored and the rows redraw. Main thread.
#pragma once

#include <QSet>
#include <QStringList>

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "contacts/pictures/SenderPictureStore.h"
#include "contacts/pictures/WebPictureSearch.h"

namespace skylark {

class IconProxy;
struct WebPicturesState;

class SenderPictures final : public SenderPicturesPart {
 public:
  // Opens the store in `folder` (off the main thread) and becomes the source of the rows' prepared
  // pictures `rows` (which the composition root owns).
  static std::shared_ptr<SenderPictures> create(const QString& folder, std::shared_ptr<IconProxy> rows);
  ~SenderPictures() override;
  SenderPictures(const SenderPictures&) = delete;
  SenderPictures& operator=(const SenderPictures&) = delete;

  bool searchIcon(const LightModelPtr& message) override;

  const std::shared_ptr<SenderPictureStore>& store() const { return store_; }
  // What to draw for an address, from memory: the picture the user gave it, else for one of the
  // user's own addresses that account's picture, else the photo the user's contacts hold for it;
  // null for everyone else (and without a store).
  static QImage pictureOf(const std::shared_ptr<SenderPictureStore>& store, const QString& address);
  // The same as a function the Addresses window can hold past this object's end.
  std::function<QImage(const QString& address)> pictures() const;
  // The rows' prepared pictures dropped and the message list redrawn (after any change).
  void redrawRows() { redrawRowsOf(rows_, QString()); }
  // The prepared pictures of one sender in `rows` (every one when empty) dropped and the list redrawn.
  static void redrawRowsOf(const std::shared_ptr<IconProxy>& rows, const QString& mail);
  const std::shared_ptr<IconProxy>& rows() const { return rows_; }

  // The web's look-ups (null: none in this run), off until setWebAllowed(true).
  void setWebSearch(std::shared_ptr<WebPictureSearch> search);
  // Turning it off cancels the look-ups running; turning it on redraws the rows, which ask again.
  void setWebAllowed(bool on);
  bool webAllowed() const;
  const std::shared_ptr<WebPictureSearch>& webSearch() const;

  // The sender's pictures that other sources already hold (no network), each under its title:
  // the avatar menu offers them beside the one in use. Set by the composition root.
  using Candidates = std::function<QList<std::pair<QString, QImage>>(const QString& address)>;
  void setCandidates(Candidates candidates) { candidates_ = std::move(candidates); }
  QList<std::pair<QString, QImage>> candidates(const QString& address) const { return candidates_ ? candidates_(address) : QList<std::pair<QString, QImage>>{}; }
  // The picture of an address as the rows get it, asking the web when allowed and nothing of ours
  // has one. A contacts' photo is drawn meanwhile but does not spare the search: Gravatar's
  // picture comes first, the photo is kept only when Gravatar has none (keepContactPhoto).
  static QImage pictureOrSearch(const std::shared_ptr<SenderPictureStore>& store, const std::shared_ptr<WebPicturesState>& web,
                                const QString& address);
  // After Gravatar answered it has no picture of the address: the photo the user's contacts hold
  // for it is stored as its picture (the sender's site is then not asked). False when they hold none.
  static bool keepContactPhoto(const std::shared_ptr<SenderPictureStore>& store, const std::shared_ptr<WebPicturesState>& web,
                               const QString& address);
  const std::shared_ptr<WebPicturesState>& webState() const { return web_; }

 private:
  SenderPictures() = default;
  std::shared_ptr<SenderPictureStore> store_;
  std::shared_ptr<WebPicturesState> web_;
  Candidates candidates_;
  std::shared_ptr<IconProxy> rows_;
};

// Whether the web is asked, and how; shared with the rows' picture function.
struct WebPicturesState {
  std::shared_ptr<WebPictureSearch> search;
  bool allowed = false;
  // Senders whose rows asked while every search was busy (or whose search goes on at their site):
  // their rows are drawn, and so ask, again when the next picture arrives. At most kMaxWaiting.
  static constexpr int kMaxWaiting = 64;
  QStringList waiting;
  // The photos the user's contacts hold, by address (null: none); none set: the address store's.
  std::function<QImage(const QString& address)> photos;
  // Contacts' photos being stored (each once at a time, at most kMaxWaiting at once).
  QSet<QString> keeping;
};

}  // namespace skylark
