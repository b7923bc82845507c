// The user's Dropbox account, linked through a sign-in in the browser (BrowserLinkedAccount keeps
// its tokens, their renewal and the register of uploads). Uploads go to the content address's
// /2/files/upload into the app's folder, with a new name when one is taken; the link is the
// file's shared link, an existing one taken as it is.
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
  // A single upload request carries at most this much; larger files are refused.
  static constexpr qint64 kLargestUpload = 150LL * 1024 * 1024;
  static inline const QString kDefaultApi = QStringLiteral("https://api.dropboxapi.com/");
  static inline const QString kDefaultContent = QStringLiteral("https://content.dropboxapi.com/");

  static std::shared_ptr<DropboxLink> create(Ports ports);

  using BrowserLinkedAccount::link;
  void link(QString accessToken, std::function<void(Error)> done) { link(BrowserTokens{std::move(accessToken), {}, 0}, std::move(done)); }
  std::shared_ptr<CloudClient> client() const override;

  // The Dropbox-API-Arg header of an upload: JSON with every character past ASCII escaped, as
  // an HTTP header carries ASCII only.
  static QByteArray uploadArgument(const QString& dropboxPath);
  // The error_summary of a Dropbox error answer, cut short.
  QString summary(const QByteArray& body) const override;

 protected:
  http::HttpRequestSpec accountRequest(const QString& token) const override;
  QString accountName(const QByteArray& body) const override;

 private:
  explicit DropboxLink(Ports ports);
};

}  // namespace skylark::cloud
