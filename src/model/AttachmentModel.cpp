// Attachment records: tests, archived form, context menu and commands.
#include "model/AttachmentModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Localized.h"
#include "model/LightModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "model/DirectArchive.h"
#include "platform/foundation/ArchiveWriter.h"

namespace skylark {

namespace {

// Keeps the record of one mail attachment and decides what can be done with it. Whether its file
// is on disk steers most of the rest: the menu offers opening, saving and deleting for a file that
// is there, and a download otherwise. The menu's commands hand the work to the application object
// from ModelServices and mostly do nothing without one. Paths are archived relative to the home
// folder and expanded again on reading. Tests on type and name are worked out once and remembered,
// while the test for the file looks at the disk each time.
QString homeFolder() { return QDir::homePath(); }

QString abbreviateHome(const QString& path) {
  const QString home = homeFolder();
  // A home of "/" is left out, since shortening against the root would say nothing useful about
  // the path.
  if (!home.isEmpty() && home != QLatin1String("/")) {
    if (path == home) return QStringLiteral("~");
    // The slash is part of the prefix, so with the home /home/ann the path /home/ann/a.txt becomes
    // ~/a.txt, while /home/anna/a.txt stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
  }
  return path;
}

QString expandHome(const QString& path) {
  if (path == QLatin1String("~")) return homeFolder();
  if (path.startsWith(QLatin1String("~/"))) return homeFolder() + path.mid(1);
  return path;
}

}  // namespace

AttachmentPtr AttachmentModel::init() { return std::make_shared<AttachmentModel>(); }

std::shared_ptr<AttachmentModel> AttachmentModel::initWithCoder(ArchiveReader& coder) {
  auto a = init();
  const ArchiveValue internal = coder.decode("internalx");
  // A value that is not a number reads as 1. Only 0 can make isVisibleAtt() hide the attachment or
  // isForbidden() hold, so an archive without the flag shows it.
  a->setInternalx(internal.isNumber() ? internal.toInt64() : 1);
  a->setContentype(coder.decodeString("contentype"));
  const ArchiveValue contentId = coder.decode("contentId");
  a->setContentId(contentId.type() == ArchiveValue::Type::String ? std::optional<QString>(contentId.toString())
                                                                 : std::nullopt);
  const ArchiveValue path = coder.decode("path");
  a->setPath(path.type() == ArchiveValue::Type::String ? std::optional<QString>(expandHome(path.toString()))
                                                       : std::nullopt);
  a->setFileName(coder.decodeString("fileName"));
  a->setSize(coder.decodeInt64("size"));
  a->setPartId(coder.decodeString("partId"));
  a->setEncoding(qint32(coder.decodeInt64("encoding")));
  return a;
}

void AttachmentModel::encodeWithCoder(ArchiveWriter& coder) const { encodeFields(coder); }

// Numbers are written every time, texts only when not empty. An empty path or contentId is
// therefore not told apart from an absent one in the archive.
template <class Coder>
void AttachmentModel::encodeFields(Coder& coder) const {
  coder.encodeInt64("encoding", encoding());
  coder.encodeInt64("internalx", internalx());
  coder.encodeInt64("size", size());
  if (const QString v = fileName(); !v.isEmpty()) coder.encode("fileName", v);
  // Must stay paired with expandHome in initWithCoder, or a reader would get a path starting with
  // a tilde.
  if (const auto v = path(); v && !v->isEmpty()) coder.encode("path", abbreviateHome(*v));
  if (const QString v = partId(); !v.isEmpty()) coder.encode("partId", v);
  if (const QString v = contentype(); !v.isEmpty()) coder.encode("contentype", v);
  if (const auto v = contentId(); v && !v->isEmpty()) coder.encode("contentId", *v);
}
// The body is defined in this source file, so both coders are instantiated here for callers
// elsewhere.
template void AttachmentModel::encodeFields(ArchiveWriter&) const;
template void AttachmentModel::encodeFields(direct::Fields&) const;

void AttachmentModel::registerArchiving() {
  static std::once_flag once;
  std::call_once(once,
                 [] { ArchiveRegistry::shared().registerClass<AttachmentModel>(QStringLiteral("AttachmentModel")); });
}

QString AttachmentModel::description() const {
  return QStringLiteral("mime:%1 | filename:%2 | path:%3 | internal:%4")
      .arg(contentype(), fileName(), path().value_or(QStringLiteral("(null)")))
      .arg(internalx());
}

// Nothing is remembered, so the answer follows the disk: it turns false as soon as the file is
// deleted or moved.
bool AttachmentModel::isDownloaded() const {
  const auto p = path();
  return p && !p->isEmpty() && QFileInfo::exists(*p);
}

bool AttachmentModel::isText() {
  if (auto v = isTextAttachVar()) return *v;
  const QString type = contentype();
  // Only the start is compared, so a type followed by parameters such as a charset still counts.
  // The comparison is case-sensitive.
  const bool text = !type.isEmpty() && (type.startsWith(QLatin1String("text/plain")) || type.startsWith(QLatin1String("text/html")));
  setIsTextAttachVar(text);
  return text;
}

bool AttachmentModel::isVisibleAtt() {
  if (auto v = isVisibleVar()) return *v;
  // Hidden only when both hold: internalx 0 with text/html is hidden, but internalx 0 with an
  // image, or internalx 1 with text/html, is shown.
  const bool visible = !(internalx() == 0 && isText());
  setIsVisibleVar(visible);
  return visible;
}

bool AttachmentModel::isForbidden() {
  if (auto v = isForbiddenVar()) return *v;
  // The name alone is not enough: a ".mail" file with a nonzero internalx is not forbidden.
  const bool forbidden = internalx() == 0 && fileName().endsWith(QLatin1String(".mail"));
  setIsForbiddenVar(forbidden);
  return forbidden;
}

bool AttachmentModel::isExecutableLike() const {
  static const QStringList kRunnable = {
      QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"),    QStringLiteral("zsh"),
      QStringLiteral("csh"),     QStringLiteral("ksh"),  QStringLiteral("fish"),    QStringLiteral("command"),
      QStringLiteral("run"),     QStringLiteral("bin"),  QStringLiteral("appimage"), QStringLiteral("exe"),
      QStringLiteral("bat"),     QStringLiteral("cmd"),  QStringLiteral("jar"),     QStringLiteral("elf"),
      QStringLiteral("out"),     QStringLiteral("x86_64")};
  // The stored name is tested first, as it is known before any download; the name in the path
  // serves when there is none.
  const QString name = fileName().isEmpty() ? QFileInfo(path().value_or(QString())).fileName() : fileName();
  // Takes what follows the last dot, in lower case: "setup.tar.SH" gives "sh".
  const QString suffix = QFileInfo(name).suffix().toLower();
  if (!suffix.isEmpty() && kRunnable.contains(suffix)) return true;
  const auto p = path();
  // From here on the file itself is examined, so an attachment without a path is judged by its
  // name alone.
  if (!p || p->isEmpty()) return false;
  const QFileInfo info(*p);
  if (!info.isFile()) return false;
  // One execute bit is enough, whether for the owner, the group or others.
  if (info.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)) return true;
  // What the desktop runs whatever the name says: ELF binaries and scripts with an interpreter line.
  QFile file(*p);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(4);
  // The literal is split because E is a hex digit: written in one piece, the escape would run on
  // into it.
  return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

QImage AttachmentModel::attachImage(const std::function<QImage(const QString& path)>& preview,
                                    const std::function<QImage()>& placeholder) {
  // Held while the callbacks run, so image requests for one attachment go one at a time, and a
  // slow preview keeps the next caller waiting.
  std::lock_guard g(imageLock_);
  if (isDownloaded() && preview) return preview(*path());
  return placeholder ? placeholder() : QImage();
}

// The download made without the user's asking: it needs the message, its account and that
// account's consent to downloads. False means none of it was started.
bool AttachmentModel::StartConditionalDownload() {
  if (isDownloaded()) return false;
  auto message = lm();
  if (!message) return false;
  auto account = message->acc();
  if (!account || !account->downloadAttachments()) return false;
  // Set before the application is asked, so a menu built meanwhile offers no second download.
  downloading_ = true;
  if (auto app = ModelServices::get().application) app->DownloadAttachment(shared_from_this());
  return true;
}

MenuModel AttachmentModel::attachmentMenu(const std::shared_ptr<AttachmentMenuDelegate>& view, qint64 count) {
  // Kept for DownloadAttachment, which tells the view to start when the user picks that item.
  delegate_.set(view);
  MenuModel menu;
  // The menu may outlive the attachment, so its actions hold it weakly and do nothing once it is
  // gone. shared_from_this() needs the attachment to be owned by a shared pointer already.
  std::weak_ptr<AttachmentModel> weak = shared_from_this();
  auto item = [&](const char* title, const char* actionName, void (AttachmentModel::*command)()) {
    MenuItemModel it;
    it.title = L(title);
    it.actionName = QString::fromLatin1(actionName);
    it.action = [weak, command](const MenuItemModel&) {
      if (auto self = weak.lock()) ((*self).*command)();
    };
    menu.items.append(it);
  };
  if (isDownloaded()) {
    item("Open", "OpenPreview:", &AttachmentModel::OpenPreview);
    // `count` only chooses between saving this one and saving all; a count of 0 also gives the
    // second.
    if (count == 1)
      item("Save Attachment", "SaveAttachment:", &AttachmentModel::SaveAttachment);
    else
      item("Save all Attachments", "SaveAllAttachmentMessage:", &AttachmentModel::SaveAllAttachmentMessage);
    item("Show in Finder", "ShowInFinder:", &AttachmentModel::ShowInFinder);
    item("Delete Attachment", "DeleteAttachment:", &AttachmentModel::DeleteAttachment);
    item("Quicklook", "QuickLookFile:", &AttachmentModel::QuickLookFile);
  } else if (!downloading_) {
    // While a download is under way and the file is not there yet, the menu comes back empty.
    item("Download Attachments", "DownloadAttachment:", &AttachmentModel::DownloadAttachment);
  }
  return menu;
}

void AttachmentModel::OpenPreview() {
  auto app = ModelServices::get().application;
  if (!app) return;
  // A file the desktop would run is opened only when the user says so.
  if (isExecutableLike() && !app->ConfirmOpenExecutable(shared_from_this())) return;
  app->OpenAttachment(shared_from_this());
}

void AttachmentModel::SaveAttachment() {
  if (auto app = ModelServices::get().application) app->SaveAttachment(shared_from_this());
}

void AttachmentModel::SaveAllAttachmentMessage() {
  if (auto app = ModelServices::get().application) app->SaveAllAttachmentMessage(lm());
}

void AttachmentModel::ShowInFinder() {
  if (auto app = ModelServices::get().application) app->ShowInFinder(path().value_or(QString()));
}

void AttachmentModel::DeleteAttachment() {
  // Removes only the file; the record and its path stay, and isDownloaded() then answers false.
  if (const auto p = path(); p && !p->isEmpty()) QFile::remove(*p);
}

void AttachmentModel::QuickLookFile() {
  if (auto app = ModelServices::get().application) app->QuickLook(path().value_or(QString()));
}

// The user's own request, so the account's download setting is not consulted as it is in
// StartConditionalDownload.
void AttachmentModel::DownloadAttachment() {
  if (isDownloaded()) return;
  if (auto view = delegate_.get().lock()) view->StartAll();
  downloading_ = true;
  if (auto app = ModelServices::get().application) app->DownloadAttachment(shared_from_this());
}

bool AttachmentModel::isEqualToModel(const AttachmentModel& other) const {
  if (this == &other) return true;
  // Separate records are equal only when they share a path and its file exists. Two not yet
  // downloaded are never equal, even with the same name.
  return isDownloaded() && path() == other.path();
}

}  // namespace skylark
