// Pasteboards with lazy providers, and their QMimeData face.
#include "core/KPasteboard.h"

namespace skylark {

const QString KPasteboard::kString = QStringLiteral("text/plain");
const QString KPasteboard::kHTML = QStringLiteral("text/html");
const QString KPasteboard::kRTF = QStringLiteral("text/rtf");
const QString KPasteboard::kURL = QStringLiteral("text/uri-list");
const QString KPasteboard::kFilePromise = QStringLiteral("application/x-skylark-file-promise");

QString KPasteboard::customType(const QString& name) { return QStringLiteral("application/x-skylark-") + name; }

void KPasteboard::declareTypes(const QStringList& types) {
  std::lock_guard lock(mutex_);
  // Providers not yet called are dropped along with written data. A repeated type keeps its first
  // place: a, b, a gives a, b.
  order_.clear();
  entries_.clear();
  for (const QString& t : types)
    if (!order_.contains(t)) order_ << t;
}

void KPasteboard::addTypes(const QStringList& types) {
  std::lock_guard lock(mutex_);
  for (const QString& t : types)
    if (!order_.contains(t)) order_ << t;
}

QStringList KPasteboard::types() const {
  std::lock_guard lock(mutex_);
  return order_;
}

bool KPasteboard::hasType(const QString& type) const {
  std::lock_guard lock(mutex_);
  return order_.contains(type);
}

void KPasteboard::setData(const QByteArray& data, const QString& type) {
  std::lock_guard lock(mutex_);
  if (!order_.contains(type)) order_ << type;
  Entry& e = entries_[type];
  // Marking the entry written also beats a provider that is running right now, because
  // dataForType() looks at this flag again after the call.
  e.written = true;
  e.data = data;
  e.provider = nullptr;
}

void KPasteboard::setString(const QString& text, const QString& type) { setData(text.toUtf8(), type); }

void KPasteboard::setURLs(const QList<QUrl>& urls) {
  QByteArray list;
  // CRLF ends every URL, the last one too, as the text/uri-list format asks.
  for (const QUrl& u : urls) list += u.toEncoded() + "\r\n";
  setData(list, kURL);
}

void KPasteboard::setProvider(const QString& type, Provider provider) {
  std::lock_guard lock(mutex_);
  if (!order_.contains(type)) order_ << type;
  Entry& e = entries_[type];
  // The next read must go to the provider, so earlier data for the type no longer counts.
  e.written = false;
  e.data.clear();
  e.provider = std::move(provider);
}

QByteArray KPasteboard::dataForType(const QString& type) const {
  Provider provider;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(type);
    if (it == entries_.end()) return {};
    if (it->second.written || !it->second.provider) return it->second.data;
    // Taken out under the lock, so a second reader cannot call it again. A moved-from
    // std::function has no defined state, hence the explicit null that the test above relies on.
    provider = std::move(it->second.provider);
    it->second.provider = nullptr;
  }
  // Outside the lock: a provider may read other types of the same pasteboard.
  QByteArray data = provider(type);
  std::lock_guard lock(mutex_);
  Entry& e = entries_[type];
  // setData() may have written this type while the provider ran unlocked; that data then stays and
  // the provider's result is discarded.
  if (!e.written) {
    e.written = true;
    e.data = data;
  }
  return e.data;
}

QString KPasteboard::stringForType(const QString& type) const { return QString::fromUtf8(dataForType(type)); }

// shared_from_this() throws unless a shared_ptr owns the pasteboard, as one from make() is.
QMimeData* KPasteboard::makeMimeData() { return new KPasteboardMimeData(shared_from_this()); }

QVariant KPasteboardMimeData::retrieveData(const QString& type, QMetaType) const {
  // An undeclared type gives an invalid QVariant; a declared one without data gives an empty byte
  // array.
  if (!pasteboard_->hasType(type)) return {};
  return pasteboard_->dataForType(type);
}

}  // namespace skylark
