// The secret store as one secretbox-encrypted file under a key kept in a second file.
#include "platform/foundation/SecretStoreFile.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

namespace skylark {

namespace {

// Keeps all items in one encrypted CBOR array and holds no decrypted copy between calls. Each
// lookup or change takes the mutex and decrypts the whole file into a list; a change then edits
// that list and encrypts all of it again. Loading comes first in every operation: it starts the
// crypto library and stops a change when the existing store cannot be read.
const QString kSecretDomain = QStringLiteral("com.skylark.secrets");
const QByteArray kMagic("SKYSEC1\n");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

enum Code { kCannotRead = 1, kDamaged = 2, kKeyMissing = 3, kCannotWrite = 4, kNoCrypto = 5 };

Error secretError(int code, const QString& text) { return Error(kSecretDomain, code, text); }

bool sodiumReady() {
  // sodium_init gives 0 the first time and 1 when the library is already running, so only a
  // negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void wipe(QByteArray* bytes) {
  // sodium_memzero is not optimised away as a plain memset may be. data() detaches a shared array,
  // so the caller's array must be the only holder for the zeros to reach the real bytes.
  if (!bytes->isEmpty()) sodium_memzero(bytes->data(), size_t(bytes->size()));
  bytes->clear();
}

Error readWhole(const QString& path, QByteArray* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return secretError(kCannotRead, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
  *out = f.readAll();
  return {};
}

// Written aside, made owner-only before any byte lands in it, then moved into place.
Error writeOwnerOnly(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  // A failure at any step returns before the commit takes effect, and QSaveFile then drops its
  // temporary file and leaves the old one in place.
  if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(kOwnerOnly) || f.write(bytes) != bytes.size() || !f.commit())
    return secretError(kCannotWrite, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
  return {};
}

}  // namespace

SecretStoreFile::SecretStoreFile(QString folder) : folder_(std::move(folder)) {}

QString SecretStoreFile::storePath() const { return QDir(folder_).filePath(QStringLiteral("Secrets")); }
QString SecretStoreFile::keyPath() const { return QDir(folder_).filePath(QStringLiteral("Secrets.key")); }

// Loading passes false: a store without its key cannot be opened, and a new key would not help.
// Saving passes true, for the first item ever stored.
Error SecretStoreFile::loadKey(QByteArray* key, bool createIfMissing) const {
  if (!QFileInfo::exists(keyPath())) {
    if (!createIfMissing) return secretError(kKeyMissing, QStringLiteral("The key of the password store is missing"));
    if (!QFileInfo::exists(folder_)) {
      if (!QDir().mkpath(folder_)) return secretError(kCannotWrite, QStringLiteral("Cannot create %1").arg(folder_));
      // The execute bit lets the owner enter the folder. A folder that already exists keeps its
      // permissions.
      QFile::setPermissions(folder_, kOwnerOnly | QFileDevice::ExeOwner);
    }
    key->resize(crypto_secretbox_KEYBYTES);
    randombytes_buf(key->data(), size_t(key->size()));
    // The key reaches its file before anything is encrypted with it. If the store's write then
    // fails, the key left behind is used by the next save.
    return writeOwnerOnly(keyPath(), *key);
  }
  if (Error e = readWhole(keyPath(), key)) return e;
  if (key->size() != crypto_secretbox_KEYBYTES) {
    wipe(key);
    return secretError(kDamaged, QStringLiteral("The key of the password store is damaged"));
  }
  return {};
}

Error SecretStoreFile::load(QList<Item>* items) const {
  items->clear();
  if (!sodiumReady()) return secretError(kNoCrypto, QStringLiteral("The encryption library cannot start"));
  if (!QFileInfo::exists(storePath())) return {};  // nothing stored yet
  QByteArray key, box;
  if (Error e = loadKey(&key, false)) return e;
  if (Error e = readWhole(storePath(), &box)) {
    wipe(&key);
    return e;
  }
  // The layout is 8 bytes of magic, a 24-byte nonce, then a 16-byte tag with the ciphertext. A
  // file of 100 bytes thus holds 52 of plain text, and one under 48 is refused before the
  // subtraction below could go negative.
  const qsizetype header = kMagic.size() + crypto_secretbox_NONCEBYTES;
  if (box.size() < header + qsizetype(crypto_secretbox_MACBYTES) || !box.startsWith(kMagic)) {
    wipe(&key);
    return secretError(kDamaged, QStringLiteral("The password store is damaged"));
  }
  QByteArray plain(box.size() - header - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData() + kMagic.size());
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                reinterpret_cast<const unsigned char*>(box.constData() + header),
                                                size_t(box.size() - header), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
  wipe(&key);
  // The tag check fails alike for a changed file and a wrong key, so the two cannot be told apart.
  if (opened != 0) {
    wipe(&plain);
    return secretError(kDamaged, QStringLiteral("The password store cannot be opened: the file is damaged or its key is wrong"));
  }
  QCborParserError parseError;
  const QCborValue root = QCborValue::fromCbor(plain, &parseError);
  wipe(&plain);
  if (parseError.error != QCborError::NoError || !root.isArray()) return secretError(kDamaged, QStringLiteral("The password store is damaged"));
  for (const QCborValue& entry : root.toArray()) {
    const QCborArray fields = entry.toArray();
    // An entry that is not an array converts to an empty one and fails the size test. One bad
    // entry refuses the whole store, so a later save cannot write back a shortened list.
    if (fields.size() != 3 || !fields[0].isString() || !fields[1].isString() || !fields[2].isString()) {
      items->clear();
      return secretError(kDamaged, QStringLiteral("The password store is damaged"));
    }
    items->append({fields[0].toString(), fields[1].toString(), fields[2].toString()});
  }
  return {};
}

// Call with the mutex held and after a successful load, which has started the crypto library.
Error SecretStoreFile::save(const QList<Item>& items) const {
  QByteArray key;
  if (Error e = loadKey(&key, true)) return e;
  QCborArray root;
  for (const Item& i : items) root.append(QCborArray{i.service, i.account, i.secret});
  QByteArray plain = root.toCborValue().toCbor();
  QByteArray box(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
  std::memcpy(box.data(), kMagic.constData(), size_t(kMagic.size()));
  auto* nonce = reinterpret_cast<unsigned char*>(box.data() + kMagic.size());
  // A new nonce for every save, since the key stays the same and secretbox must never see one
  // nonce twice under one key.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                        size_t(plain.size()), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
  wipe(&plain);
  wipe(&key);
  return writeOwnerOnly(storePath(), box);
}

SecretLookup SecretStoreFile::get(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  SecretLookup out;
  QList<Item> items;
  out.error = load(&items);
  if (!out.error.ok()) return out;
  // No match leaves the secret empty with no error set. Among duplicates the last one wins.
  for (const Item& i : items)
    if (i.service == service && i.account == account) out.secret = i.secret;
  return out;
}

Error SecretStoreFile::set(const QString& service, const QString& account, const QString& secret) {
  // Held across both load and save, so a change from another thread cannot fall between them and
  // be overwritten. Neither helper locks, as this mutex is not recursive.
  std::lock_guard lock(mutex_);
  QList<Item> items;
  // A store that cannot be read is never replaced: its other items would be lost.
  if (Error e = load(&items)) return e;
  bool replaced = false;
  for (Item& i : items)
    if (i.service == service && i.account == account) {
      i.secret = secret;
      replaced = true;
    }
  if (!replaced) items.append({service, account, secret});
  return save(items);
}

Error SecretStoreFile::remove(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  QList<Item> items;
  if (Error e = load(&items)) return e;
  const qsizetype removed = items.removeIf([&](const Item& i) { return i.service == service && i.account == account; });
  // With nothing removed the file is not rewritten, and the empty Error reports success.
  return removed ? save(items) : Error();
}

}  // namespace skylark
