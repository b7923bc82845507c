// The secret store over the desktop's Secret Service (libsecret on the session bus).
#include "platform/foundation/SecretStoreService.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QByteArray>

namespace skylark {

namespace {

// Stores, reads and removes secrets through blocking libsecret calls, so the calling thread waits
// until the service answers. get, set and remove find an item by the schema together with the
// service and account attributes, so they must be given the same pair to meet the same item. A
// failed call comes back as an Error in this domain, with code 1 for reading, 2 for saving and 3
// for removing.
const QString kSecretDomain = QStringLiteral("com.skylark.secrets");

// The null name ends the attribute list. With SECRET_SCHEMA_NONE the schema's name takes part in
// matching too, so changing it would hide items already saved.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.skylark.Password",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The service's own message names the failure (no secret is ever part of it).
Error serviceError(int code, const char* what, GError* error) {
  // Copies the message before the GError is freed; error belongs to this function, so callers must
  // not use it afterwards.
  Error e(kSecretDomain, code, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(error ? error->message : "unknown error")));
  if (error) g_error_free(error);
  return e;
}

}  // namespace

bool SecretStoreService::available() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    if (error) g_error_free(error);
    return false;
  }
  // A service can answer and still have no default collection, which gives null without an error,
  // so the pointer decides the result.
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  const bool ok = collection != nullptr;
  if (collection) g_object_unref(collection);
  if (error) g_error_free(error);
  g_object_unref(service);
  return ok;
}

SecretLookup SecretStoreService::get(const QString& service, const QString& account) {
  SecretLookup out;
  GError* error = nullptr;
  // Named byte arrays keep the UTF-8 text alive while libsecret reads the raw pointers.
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
  // Null without an error means no item matched: out then stays as constructed, so absence is not
  // a failure.
  if (error) {
    out.error = serviceError(1, "Cannot read from the Secret Service", error);
  } else if (secret) {
    out.secret = QString::fromUtf8(secret);
  }
  // secret_password_free clears the memory before releasing it, which g_free would not do.
  if (secret) secret_password_free(secret);
  return out;
}

Error SecretStoreService::set(const QString& service, const QString& account, const QString& secret) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8(), label = QStringLiteral("Skylark: %1").arg(account).toUtf8();
  QByteArray value = secret.toUtf8();
  // An item with the same attributes is replaced; the label is only for display and plays no part
  // in lookup.
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr, &error,
                                                 "service", s.constData(), "account", a.constData(), nullptr);
  // Stays ahead of the return below, so the UTF-8 copy is overwritten after a failed save too.
  value.fill('\0');
  if (!ok) return serviceError(2, "Cannot save to the Secret Service", error);
  return {};
}

Error SecretStoreService::remove(const QString& service, const QString& account) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
  // FALSE without an error only means there was nothing to remove.
  if (error) return serviceError(3, "Cannot remove from the Secret Service", error);
  return {};
}

}  // namespace skylark
