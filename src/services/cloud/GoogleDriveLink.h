// The user's Google Drive, linked through a Google sign-in in the browser that asks only for the
// files this program makes (drive.file), never the whole Drive (BrowserLinkedAccount keeps the
// tokens, their renewal and the register of uploads). A file goes up in a resumable upload to
// the top of the user's Drive, titled with its name and typed by its extension; it is then
// readable by whoever has the link, and found by no search (a link-only permission), and the
// link is the file's web view. The upload's address the service gives is followed only to the
// service's own host: the token goes nowhere else.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "services/cloud/BrowserLinkedAccount.h"

namespace skylark::cloud {

class GoogleDriveLink final : public BrowserLinkedAccount {
 public:
  static constexpr const char* kGroup = "GoogleDrive";
  static constexpr const char* kSecretService = "it.quill.skylark.google.drive";
  static inline const QString kDefaultApi = QStringLiteral("https://www.googleapis.com/");
  // The one scope asked: the files the program itself made.
  static inline const QString kScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

  static std::shared_ptr<GoogleDriveLink> create(Ports ports);
  std::shared_ptr<CloudClient> client() const override;
  // The error message of a Drive error answer, cut short.
  QString summary(const QByteArray& body) const override;
  // The type a file is sent as: the one its extension names, else application/octet-stream.
  static QString mimeTypeOf(const QString& fileName);

 protected:
  http::HttpRequestSpec accountRequest(const QString& token) const override;
  QString accountName(const QByteArray& body) const override;

 private:
  explicit GoogleDriveLink(Ports ports);
};

}  // namespace skylark::cloud
