// The Account Sharing list's rows.
#include "settings/accounts/AccountSharing.h"

#include <QHash>

#include "accounts/AccountModel.h"

namespace skylark {

// Joins the registered accounts and the service's records into one list, matching them by
// lower-cased address. byMail holds each address's index in out, which stays right while the list
// grows; a pointer to a row might not.
QList<SharingRow> SharingAccountModel::rows() const {
  QList<SharingRow> out;
  QHash<QString, qsizetype> byMail;
  if (ports_.accounts) {
    for (const auto& a : ports_.accounts()) {
      if (!a) continue;
      SharingRow r;
      r.mail = a->mail();
      r.picture = a->settings().profileIcon;
      r.sharingMode = kSharedHere;
      r.account = a;
      byMail.insert(r.mail.toLower(), out.size());
      out << std::move(r);
    }
  }
  if (!sharingEnabled() || !ports_.readFile) return out;
  for (const QString& path : ports_.service->RemoteAccountsUrls()) {
    const auto a = ports_.readFile(path);
    if (!a) continue;  // a record whose file gives no account adds no row
    const QString key = a->mail().toLower();
    if (const auto it = byMail.constFind(key); it != byMail.constEnd()) {
      // An account set up here that also has a record goes from 1 to 1 | 2 = 3; a further record
      // of that address leaves it at 3.
      out[*it].sharingMode |= kSharedRecord;
      continue;
    }
    SharingRow r;
    r.mail = a->mail();
    r.picture = a->settings().profileIcon;
    r.sharingMode = kSharedRecord;
    r.account = a;
    byMail.insert(key, out.size());
    out << std::move(r);
  }
  return out;
}

}  // namespace skylark
