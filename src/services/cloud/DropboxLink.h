// The user's Dropbox account, linked through a sign-in in the browser (BrowserLinkedAccount keeps
// its tokens, their renewal and the register of uploads). Uploads go to the content address's
// /2/files/upload into the app's folder, with a new name when one is taken; a file larger than one
// request takes goes up in an upload session instead, one bounded chunk a request. The link is
// the file's shared link, an existing one taken as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "services/cloud/BrowserLinkedAccount.h"

namespace skylark::cloud {

using DropboxTokens = BrowserTokens;

class DropboxLink final : public BrowserLinkedAccount {
 public:
  static constexpr const char* kGroup = "Dropbox";
  static constexpr const char* kSecretService = "dropbox_token";
  // A single upload request carries at most this much; a larger file goes up in chunks.
  static constexpr qint64 kLargestUpload = 150LL * 1024 * 1024;
  // The chunk an upload session sends a request, kept in memory while it goes.
  static constexpr qint64 kDefaultChunk = 8LL * 1024 * 1024;
  static constexpr qint64 kSmallestChunk = 16LL * 1024;
  // The defaults may lower both ("Dropbox/singleUploadLimit", "Dropbox/uploadChunk", bytes);
  // neither goes above kLargestUpload, and a chunk is never larger than the single upload.
  qint64 singleUploadLimit() const;
  qint64 uploadChunk() const;
  static inline const QString kDefaultApi = QStringLiteral("https://api.dropboxapi.com/");
  static inline const QString kDefaultContent = QStringLiteral("https://content.dropboxapi.com/");

  static std::shared_ptr<DropboxLink> create(Ports ports);

  using BrowserLinkedAccount::link;
  void link(QString accessToken, std::function<void(Error)> done) { link(BrowserTokens{std::move(accessToken), {}, 0}, std::move(done)); }
  std::shared_ptr<CloudClient> client() const override;

  // The Dropbox-API-Arg header of an upload: JSON with every character past ASCII escaped, as
  // an HTTP header carries ASCII only.
  static QByteArray uploadArgument(const QString& dropboxPath);
  // The Dropbox-API-Arg headers of an upload session's calls: the cursor is the session and how
  // many bytes of the file it holds; the last call commits the file to `dropboxPath`.
  static QByteArray appendArgument(const QString& session, qint64 offset);
  static QByteArray finishArgument(const QString& session, qint64 offset, const QString& dropboxPath);
  // The error_summary of a Dropbox error answer, cut short.
  QString summary(const QByteArray& body) const override;

 protected:
  http::HttpRequestSpec accountRequest(const QString& token) const override;
  QString accountName(const QByteArray& body) const override;

 private:
  explicit DropboxLink(Ports ports);
};

}  // namespace skylark::cloud
