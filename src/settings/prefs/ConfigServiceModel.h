// The outside services the Services pane lists: one record a service (its code, name and icon)
// over the client that says whether it is set up, and the names of the notices by which a
// client says that its link changed. A service this edition does not carry is a named stand-in
// client that answers "not set up" and has a box saying so; a real client replaces it in the
// composition root without the pane changing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace skylark {

// Posted (on the default centre) by a service's client after a sign-in, sign-out, link or unlink.
inline const QString kGoogleLinked = QStringLiteral("GOOGLESKYLARKLINKED");
inline const QString kOpenDirectoryLinked = QStringLiteral("OPENDIRECTORYSKYLARKINKED");
inline const QString kDroplrLinked = QStringLiteral("DROPLRSKYLARKINKED");
inline const QString kDropboxLinked = QStringLiteral("DROPBOXSKYLARKINKED");
inline const QString kBoxLinked = QStringLiteral("BOXSKYLARKLINKED");
inline const QString kCloudAppLinked = QStringLiteral("CLOUDAPPSKYLARKINKED");
inline const QString kFtpLinked = QStringLiteral("FTPSKYLARKINKED");
inline const QString kEvernoteLinked = QStringLiteral("EVERNOTESKYLARKINKED");
inline const QString kWebDavLinked = QStringLiteral("WEBDAVSKYLARKLINKED");
inline const QString kCardDavLinked = QStringLiteral("CARDDAVSKYLARKLINKED");
// Posted when the list's selection changed.
inline const QString kConfigServicesSelected = QStringLiteral("CONFIGSERVICESSELECTED");

// The link notices every row redraws on.
const QStringList& serviceLinkNotices();

// A service's client as the list sees it.
class ServiceClient {
 public:
  virtual ~ServiceClient() = default;
  // Whether the service is set up (signed in, linked); asked at every drawing, never cached.
  virtual bool enabled() const = 0;
  // The name of the stand-in when this edition does not carry the service; empty for a real one.
  virtual QString standInName() const { return {}; }
};

// A service this edition does not carry: never set up.
class UnavailableService final : public ServiceClient {
 public:
  explicit UnavailableService(QString serviceName) : serviceName_(std::move(serviceName)) {}
  bool enabled() const override { return false; }
  QString standInName() const override { return QStringLiteral("%1 (not in this edition)").arg(serviceName_); }

 private:
  QString serviceName_;
};

// A client answered by a function (the directory's linked state, say).
class ServiceState final : public ServiceClient {
 public:
  explicit ServiceState(std::function<bool()> enabled) : enabled_(std::move(enabled)) {}
  bool enabled() const override { return enabled_ && enabled_(); }

 private:
  std::function<bool()> enabled_;
};

class ConfigServiceModel {
 public:
  static constexpr quint64 kGoogleDrive = 0, kDroplr = 1, kCloudApp = 2, kOpenDirectory = 3, kFtp = 4, kEvernote = 5,
                           kDropbox = 6, kBox = 8, kWebDav = 9, kCardDav = 10;
  // The codes in the list's order.
  static const QList<quint64>& listOrder();

  ConfigServiceModel(quint64 type, std::shared_ptr<ServiceClient> client);
  static std::shared_ptr<ConfigServiceModel> initWithConfigServiceType(quint64 type, std::shared_ptr<ServiceClient> client);

  quint64 cfType() const { return type_; }
  const QString& serviceName() const { return name_; }
  // The icon's name: the program's image of that name, else a drawn one.
  const QString& image() const { return image_; }
  QString description() const { return name_; }
  bool enabled() const { return client_ && client_->enabled(); }
  const std::shared_ptr<ServiceClient>& client() const { return client_; }

  // The service's name and icon name by code; empty for a code no service has.
  static QString nameOf(quint64 type);
  static QString imageOf(quint64 type);

 private:
  quint64 type_;
  QString name_, image_;
  std::shared_ptr<ServiceClient> client_;
};

using ConfigServicePtr = std::shared_ptr<ConfigServiceModel>;

}  // namespace skylark
