// The stored values of two actions: a user script of the Scripts folder and a plug-in. They load,
// are kept and are saved again as they came, so a rule from another edition loses nothing. A
// script listed for a menu also carries whether it may run and why not (never stored: the
// listing is read again before every run).
#pragma once

#include <QString>

#include <memory>

#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"

namespace skylark {

class AppleScriptModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("AppleScriptModel");
  explicit AppleScriptModel(QString path = {}, QString reason = {}) : path_(std::move(path)), reason_(std::move(reason)) {}
  static std::shared_ptr<AppleScriptModel> initWithCoder(ArchiveReader& coder);
  QString path() const { return path_; }
  QString fileName() const;
  // Why the listing found it may not run ("Not executable", …); empty when it may.
  QString reason() const { return reason_; }
  bool runnable() const { return reason_.isEmpty(); }
  bool isEqualToAppleScript(const AppleScriptModel& other) const { return path_ == other.path_; }
  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override { coder.encode("path", path_); }

 private:
  QString path_;
  QString reason_;
};

class SLPluginCapsule final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("SLPluginCapsule");
  explicit SLPluginCapsule(QString bundleIdentifier = {}) : bundleIdentifier_(std::move(bundleIdentifier)) {}
  static std::shared_ptr<SLPluginCapsule> initWithCoder(ArchiveReader& coder);
  QString bundleIdentifier() const { return bundleIdentifier_; }
  bool isEqualToCapsule(const SLPluginCapsule& other) const { return bundleIdentifier_ == other.bundleIdentifier_; }
  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override { coder.encode("bundleIdentifier", bundleIdentifier_); }

 private:
  QString bundleIdentifier_;
};

// The archive form of the lists of conditions and actions: an object of its own class holding the
// element array under one key.
class ArchivedList final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("SecureArray");
  explicit ArchivedList(QList<ArchiveValue> items = {}) : items_(std::move(items)) {}
  static std::shared_ptr<ArchivedList> initWithCoder(ArchiveReader& coder);
  const QList<ArchiveValue>& items() const { return items_; }
  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;

 private:
  QList<ArchiveValue> items_;
};

}  // namespace skylark
