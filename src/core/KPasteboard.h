// What a drag or a copy carries: data by MIME type, written at once or produced by a provider only
// when a reader asks for that type, and handed to Qt as QMimeData.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace skylark {

class KPasteboard : public std::enable_shared_from_this<KPasteboard> {
 public:
  // Produces the data of one type when it is first read; called at most once per type.
  using Provider = std::function<QByteArray(const QString& type)>;

  static const QString kString;       // text/plain (UTF-8)
  static const QString kHTML;         // text/html
  static const QString kRTF;          // text/rtf
  static const QString kURL;          // text/uri-list
  static const QString kFilePromise;  // the file extensions a drag promises, as a property list
  // The MIME type of one of the program's own types ("msgs").
  static QString customType(const QString& name);

  static std::shared_ptr<KPasteboard> make() { return std::make_shared<KPasteboard>(); }

  // Replaces the declared types; data written before is dropped.
  void declareTypes(const QStringList& types);
  void addTypes(const QStringList& types);
  QStringList types() const;
  bool hasType(const QString& type) const;

  // Writing a type that was not declared declares it.
  void setData(const QByteArray& data, const QString& type);
  void setString(const QString& text, const QString& type = kString);
  void setURLs(const QList<QUrl>& urls);
  void setProvider(const QString& type, Provider provider);

  // The data of a type: written data, else the provider's (kept), else empty.
  QByteArray dataForType(const QString& type) const;
  QString stringForType(const QString& type = kString) const;

  // A QMimeData that reads this pasteboard lazily; it keeps the pasteboard alive.
  QMimeData* makeMimeData();

 private:
  struct Entry {
    bool written = false;
    QByteArray data;
    Provider provider;
  };
  mutable std::mutex mutex_;
  QStringList order_;
  mutable std::map<QString, Entry> entries_;
};

// The QMimeData side: formats are the pasteboard's types; data is read when Qt asks for it.
class KPasteboardMimeData : public QMimeData {
 public:
  explicit KPasteboardMimeData(std::shared_ptr<KPasteboard> pasteboard) : pasteboard_(std::move(pasteboard)) {}
  QStringList formats() const override { return pasteboard_->types(); }
  bool hasFormat(const QString& type) const override { return pasteboard_->hasType(type); }
  const std::shared_ptr<KPasteboard>& pasteboard() const { return pasteboard_; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override;

 private:
  std::shared_ptr<KPasteboard> pasteboard_;
};

}  // namespace skylark
