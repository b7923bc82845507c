// The system-folder names table: each role with the names mail servers and the mail programs
// writing to them give it, by language. A name is folded (case, then NFC) once at the table's
// build, so one look-up compares a folded name with a hash.
#include "model/SystemFolderNames.h"

#include <QHash>

#include <initializer_list>

#include "model/ModelServices.h"

namespace skylark {

namespace {

QString folded(const QString& name) { return name.trimmed().normalized(QString::NormalizationForm_C).toCaseFolded(); }

struct RoleNames {
  qint64 code;
  std::initializer_list<const char*> names;  // UTF-8
};

// Where two roles could claim one word (Portuguese "Lixo" is Trash, "Lixo eletrônico" Junk) the
// longer names stand apart, so no name is listed under two roles.
const RoleNames kRoles[] = {
    {kFolderSentMail,
     {// English and the server variants
      "Sent", "Sent Mail", "Sent Messages", "Sent Items", "Sent Email", "Sent E-mail",
      // German
      "Gesendet", "Gesendete Objekte", "Gesendete Elemente", "Gesendete Nachrichten", "Gesendete E-Mails",
      // French
      "Envoyés", "Envoyé", "Éléments envoyés", "Messages envoyés", "Courrier envoyé",
      // Spanish
      "Enviados", "Enviado", "Elementos enviados", "Mensajes enviados", "Correo enviado",
      // Italian
      "Inviati", "Inviata", "Posta inviata", "Elementi inviati", "Messaggi inviati",
      // Dutch
      "Verzonden", "Verzonden items", "Verzonden berichten", "Verzonden e-mail",
      // Portuguese
      "Enviadas", "Itens enviados", "Mensagens enviadas", "Correio enviado",
      // Russian
      "Отправленные", "Отправленные элементы", "Отправленные письма",
      // Polish
      "Wysłane", "Elementy wysłane", "Wiadomości wysłane",
      // Czech
      "Odeslané", "Odeslaná pošta", "Odeslané zprávy",
      // Swedish
      "Skickat", "Skickade", "Skickade objekt", "Skickade meddelanden",
      // Danish and Norwegian
      "Sendt", "Sendte", "Sendte elementer", "Sendte meddelelser", "Sendte meldinger", "Sendt post", "Sendt e-post",
      // Finnish
      "Lähetetyt", "Lähetetyt kohteet", "Lähetetyt viestit",
      // Japanese
      "送信済み", "送信済みアイテム", "送信済みメール", "送信済メール", "送信済",
      // Chinese
      "已发送", "已发送邮件", "已發送", "已傳送", "已寄出", "已寄出郵件", "寄件备份", "寄件備份",
      // Korean
      "보낸편지함", "보낸 편지함", "보낸메일함", "보낸 메일함", "보낸 항목"}},
    {kFolderDrafts,
     {"Drafts", "Draft",
      "Entwürfe", "Entwurf",
      "Brouillons", "Brouillon",
      "Borradores", "Borrador",
      "Bozze", "Bozza",
      "Concepten", "Concept",
      "Rascunhos", "Rascunho",
      "Черновики",
      "Wersje robocze", "Kopie robocze", "Szkice",
      "Koncepty", "Rozepsané",
      "Utkast",
      "Kladder", "Kladde", "Kladd",
      "Luonnokset",
      "下書き",
      "草稿", "草稿箱", "草稿夹", "草稿匣", "草稿夾",
      "임시보관함", "임시 보관함", "임시 저장함"}},
    {kFolderTrash,
     {"Trash", "Deleted", "Deleted Items", "Deleted Messages", "Bin", "Rubbish", "Wastebasket",
      "Papierkorb", "Gelöschte Objekte", "Gelöschte Elemente", "Gelöschte Nachrichten",
      "Corbeille", "Éléments supprimés", "Messages supprimés",
      "Papelera", "Elementos eliminados", "Eliminados", "Mensajes eliminados",
      "Cestino", "Posta eliminata", "Elementi eliminati", "Messaggi eliminati",
      "Prullenbak", "Verwijderde items", "Verwijderd", "Verwijderde berichten",
      "Lixeira", "Lixo", "Itens excluídos", "Itens eliminados", "Mensagens excluídas", "Reciclagem",
      "Корзина", "Удаленные", "Удалённые", "Удаленные элементы", "Удалённые элементы",
      "Kosz", "Elementy usunięte", "Usunięte",
      "Koš", "Odstraněná pošta", "Odstraněné",
      "Papperskorgen", "Papperskorg", "Borttaget", "Borttagna objekt", "Borttagna meddelanden",
      "Papirkurv", "Slettet", "Slettede elementer", "Slettede meddelelser", "Slettede meldinger",
      "Roskakori", "Poistetut", "Poistetut kohteet",
      "ゴミ箱", "ごみ箱", "削除済みアイテム", "削除済みメール",
      "已删除", "已删除邮件", "已刪除", "已刪除郵件", "垃圾桶", "废纸篓", "回收站",
      "휴지통", "지운편지함", "지운 편지함"}},
    {kFolderSpam,
     {"Junk", "Spam", "Junk E-mail", "Junk Email", "Junk Mail", "Bulk Mail",
      "Junk-E-Mail", "Unerwünscht",
      "Courrier indésirable", "Indésirables", "Pourriel", "Pourriels",
      "Correo no deseado", "No deseado",
      "Posta indesiderata", "Indesiderata",
      "Ongewenste e-mail", "Ongewenst",
      "Lixo eletrônico", "Lixo electrónico", "Correio não solicitado",
      "Спам", "Нежелательная почта",
      "Wiadomości-śmieci", "Niechciane", "Niechciana poczta",
      "Nevyžádaná pošta", "Nevyžádané",
      "Skräppost",
      "Uønsket post", "Uønsket e-mail", "Søppelpost", "Uønsket e-post",
      "Roskaposti",
      "迷惑メール",
      "垃圾邮件", "垃圾郵件", "广告邮件",
      "스팸", "스팸메일함", "스팸 메일함", "스팸편지함"}},
    {kFolderArchive,
     {"Archive", "Archives", "Archived",
      "Archiv",
      "Archivo", "Archivados",
      "Archivio",
      "Archief",
      "Arquivo", "Arquivados",
      "Архив",
      "Archiwum",
      "Arkiv",
      "Arkisto",
      "アーカイブ",
      "归档", "存档", "封存", "歸檔", "封存郵件",
      "보관함", "보관 메일함"}},
};

const QHash<QString, qint64>& table() {
  static const QHash<QString, qint64> kTable = [] {
    QHash<QString, qint64> t;
    for (const RoleNames& role : kRoles) {
      for (const char* name : role.names) t.insert(folded(QString::fromUtf8(name)), role.code);
    }
    return t;
  }();
  return kTable;
}

}  // namespace

qint64 SystemFolderNames::codeForName(const QString& name) {
  if (name.isEmpty()) return 0;
  return table().value(folded(name), 0);
}

qint64 SystemFolderNames::codeForPath(const QString& path, QChar delimiter) {
  if (delimiter.isNull()) return codeForName(path);
  const qsizetype cut = path.lastIndexOf(delimiter);
  return codeForName(cut < 0 ? path : path.mid(cut + 1));
}

}  // namespace skylark
