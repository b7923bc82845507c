// The user's Box account, linked through a sign-in in the system browser, never a page inside the
// program, which could read the password (BrowserLinkedAccount keeps the tokens, their renewal and
// the register of uploads; Box's refresh tokens serve once, so the one renewal in flight that every
// waiting upload shares is what keeps several uploads at once from locking the user out). Files go
// into a folder "Skylark" at the top of the user's Box, made (or found) before each upload, under
// their name with "_" and four random letters or digits before the extension; the link is the
// file's open shared download link.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "services/cloud/BrowserLinkedAccount.h"

namespace skylark::cloud {

class BoxLink final : public BrowserLinkedAccount {
 public:
  static constexpr const char* kGroup = "Box";
  static constexpr const char* kSecretService = "box_token";
  static inline const QString kDefaultApi = QStringLiteral("https://api.box.com/");
  static inline const QString kDefaultUpload = QStringLiteral("https://upload.box.com/");
  static inline const QString kFolder = QStringLiteral("Skylark");

  static std::shared_ptr<BoxLink> create(Ports ports);
  std::shared_ptr<CloudClient> client() const override;
  // The error message of a Box error answer, cut short.
  QString summary(const QByteArray& body) const override;
  // The name a file is stored under: "report.pdf" as "report_" + four random letters or digits + ".pdf".
  static QString storedName(const QString& fileName);

 protected:
  http::HttpRequestSpec accountRequest(const QString& token) const override;
  QString accountName(const QByteArray& body) const override;

 private:
  explicit BoxLink(Ports ports);
};

}  // namespace skylark::cloud
