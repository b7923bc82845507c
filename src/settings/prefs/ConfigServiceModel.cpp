/*
 * Holds the fixed table of services and answers lookups by code, so a record gets its name and
 * icon name from its code alone. The constructor copies both out of the table once and keeps a
 * share of the client, which is asked later whether the service is set up. The order of the list
 * is kept apart from the table, so the two can change independently.
 */
#include "settings/prefs/ConfigServiceModel.h"

namespace skylark {

namespace {

struct ServiceEntry {
  quint64 type;
  const char* name;
  const char* image;
};

// Code 7 is not used.
constexpr ServiceEntry kServices[] = {
    {ConfigServiceModel::kGoogleDrive, "Google Drive", "googledrive"}, {ConfigServiceModel::kDroplr, "Droplr", "droplr"},
    {ConfigServiceModel::kCloudApp, "CloudApp", "cloudapp"},           {ConfigServiceModel::kOpenDirectory, "Open Directory", "opendirectory"},
    {ConfigServiceModel::kFtp, "Ftp", "ftp"},                         {ConfigServiceModel::kEvernote, "Evernote", "Evernote"},
    {ConfigServiceModel::kDropbox, "Dropbox", "dropboxservice"},       {ConfigServiceModel::kBox, "Box", "box"},
    {ConfigServiceModel::kWebDav, "WebDAV", "webdav"},             {ConfigServiceModel::kCardDav, "CardDAV", "carddav"},
};

// Searches by code because a code is not an index: the gap at 7 puts Box, code 8, at index 7. An
// unknown code gives null, which nameOf and imageOf turn into an empty string.
const ServiceEntry* entryOf(quint64 type) {
  for (const ServiceEntry& e : kServices)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace

const QStringList& serviceLinkNotices() {
  static const QStringList notices{kGoogleLinked, kOpenDirectoryLinked, kDroplrLinked, kDropboxLinked, kBoxLinked,
                                   kCloudAppLinked, kFtpLinked, kEvernoteLinked, kWebDavLinked, kCardDavLinked};
  return notices;
}

// The position here is the table row, not the code: row 1 is Dropbox, whose code is 6. A service
// left out of this list gets no row, even when it has an entry above.
const QList<quint64>& ConfigServiceModel::listOrder() {
  static const QList<quint64> order{kGoogleDrive, kDropbox, kBox, kDroplr, kCloudApp, kEvernote, kFtp, kOpenDirectory, kWebDav, kCardDav};
  return order;
}

ConfigServiceModel::ConfigServiceModel(quint64 type, std::shared_ptr<ServiceClient> client)
    : type_(type), name_(nameOf(type)), image_(imageOf(type)), client_(std::move(client)) {}

std::shared_ptr<ConfigServiceModel> ConfigServiceModel::initWithConfigServiceType(quint64 type, std::shared_ptr<ServiceClient> client) {
  return std::make_shared<ConfigServiceModel>(type, std::move(client));
}

QString ConfigServiceModel::nameOf(quint64 type) {
  const ServiceEntry* e = entryOf(type);
  return e ? QString::fromLatin1(e->name) : QString();
}

QString ConfigServiceModel::imageOf(quint64 type) {
  const ServiceEntry* e = entryOf(type);
  return e ? QString::fromLatin1(e->image) : QString();
}

}  // namespace skylark
