// GNOME's proxy settings through GIO. Qt's keyword macros would clash with names in GIO's headers
// (the precompiled Qt headers may come before them): `signals` is set aside around them.
#define G_SETTINGS_ENABLE_BACKEND
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include "platform/net/pac/DesktopProxies.h"

namespace skylark::http {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";

QString text(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  QString out = QString::fromUtf8(v);
  g_free(v);
  return out;
}

// A schema asked for first: GIO ends the process when it is given one it does not know.
GSettings* open(GSettingsSchemaSource* source, const char* id, GSettingsBackend* backend) {
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return nullptr;
  GSettings* s = g_settings_new_full(schema, backend, nullptr);
  g_settings_schema_unref(schema);
  return s;
}

}  // namespace

GnomeProxySettings GnomeProxySettings::read(const QString& keyfile) {
  GnomeProxySettings out;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return out;
  GSettingsBackend* backend = nullptr;
  if (!keyfile.isEmpty()) backend = g_keyfile_settings_backend_new(keyfile.toUtf8().constData(), "/", nullptr);
  GSettings* root = open(source, kSchema, backend);
  if (root) {
    out.present = true;
    out.mode = text(root, "mode");
    out.autoconfigUrl = text(root, "autoconfig-url");
    gchar** ignore = g_settings_get_strv(root, "ignore-hosts");
    for (gchar** i = ignore; i && *i; ++i) out.ignoreHosts.append(QString::fromUtf8(*i));
    g_strfreev(ignore);
    g_object_unref(root);
    if (GSettings* http = open(source, "org.gnome.system.proxy.http", backend)) {
      out.httpHost = text(http, "host");
      out.httpPort = g_settings_get_int(http, "port");
      out.httpAuth = g_settings_get_boolean(http, "use-authentication");
      out.httpUser = text(http, "authentication-user");
      out.httpPassword = text(http, "authentication-password");
      g_object_unref(http);
    }
    if (GSettings* https = open(source, "org.gnome.system.proxy.https", backend)) {
      out.httpsHost = text(https, "host");
      out.httpsPort = g_settings_get_int(https, "port");
      g_object_unref(https);
    }
    if (GSettings* socks = open(source, "org.gnome.system.proxy.socks", backend)) {
      out.socksHost = text(socks, "host");
      out.socksPort = g_settings_get_int(socks, "port");
      g_object_unref(socks);
    }
  }
  if (backend) g_object_unref(backend);
  return out;
}

}  // namespace skylark::http
