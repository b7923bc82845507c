#include "accounts/ProfileIcons.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSaveFile>

#include <atomic>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "accounts/AccountPicture.h"
#include "core/QuillFile.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// The disc: 90 % of the size, inset 5 % on every side.
QRectF discOf(double w, double h) { return QRectF(w / 10 * 0.5, h / 10 * 0.5, w / 10 * 9, h / 10 * 9); }

bool writePng(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray png = AccountPicture::encodePng(image);
  return !png.isEmpty() && file.write(png) == png.size() && file.commit();
}

}  // namespace

const QStringList& ProfileIconController::providerKeys() {
  static const QStringList keys{"provider_yahoo", "provider_gmail", "provider_aol", "provider_icloud"};
  return keys;
}

std::shared_ptr<ProfileIconController> ProfileIconController::create(QString myPath, std::function<QString()> identityPicture) {
  return std::shared_ptr<ProfileIconController>(new ProfileIconController(std::move(myPath), std::move(identityPicture)));
}

QString ProfileIconController::systemUserPicture(const QString& user, const QString& home, const QString& busAddress) {
  auto regular = [](const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString(); };
  static std::atomic<int> connections{0};
  const QString name = QStringLiteral("skylark-accounts-service-%1").arg(++connections);
  QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(busAddress, name);
  QString icon;
  if (bus.isConnected() && !user.isEmpty()) {
    const QString service = QStringLiteral("org.freedesktop.Accounts");
    QDBusMessage find = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Accounts"), service,
                                                       QStringLiteral("FindUserByName"));
    find << user;
    const QDBusMessage found = bus.call(find, QDBus::Block, 1000);
    const QDBusObjectPath path = found.type() == QDBusMessage::ReplyMessage && !found.arguments().isEmpty()
                                     ? qvariant_cast<QDBusObjectPath>(found.arguments().first())
                                     : QDBusObjectPath();
    if (!path.path().isEmpty()) {
      QDBusMessage get = QDBusMessage::createMethodCall(service, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
      get << QStringLiteral("org.freedesktop.Accounts.User") << QStringLiteral("IconFile");
      const QDBusMessage answer = bus.call(get, QDBus::Block, 1000);
      if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        icon = qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toString();
    }
  }
  if (!busAddress.isEmpty()) QDBusConnection::disconnectFromBus(name);
  if (const QString picture = regular(icon); !picture.isEmpty()) return picture;
  return regular(home.isEmpty() ? QString() : home + QStringLiteral("/.face"));
}

ProfileIconController::ProfileIconController(QString myPath, std::function<QString()> identityPicture)
    : myPath_(std::move(myPath)), identityPicture_(std::move(identityPicture)) {
  if (!myPath_.isEmpty()) QDir().mkpath(myPath_);  // a folder that cannot be made leaves the files unwritten
}

QImage ProfileIconController::Adapt(const QImage& image) {
  const double w = kSide, h = kSide;
  QImage out(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF disc = discOf(w, h);
  QPainterPath clip;
  clip.addEllipse(disc);
  p.save();
  p.setClipPath(clip);
  p.fillRect(QRectF(0, 0, w, h), QColor(0x55, 0x55, 0x55));
  // Stretched to the disc whatever its proportions; art of the disc's size is copied as it is.
  if (!image.isNull()) {
    if (image.size() == disc.size().toSize()) {
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      p.drawImage(disc.topLeft(), image);
    } else {
      p.drawImage(disc, image);
    }
  }
  p.restore();
  // The ring drawn over every picture.
  p.setPen(QPen(QColor(255, 255, 255, 200), 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
  return out;
}

QString ProfileIconController::keyOf(const QImage& image) {
  if (image.isNull()) return {};
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QCryptographicHash hash(QCryptographicHash::Md5);
  const qint32 size[2] = {argb.width(), argb.height()};
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
  for (int y = 0; y < argb.height(); ++y)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)), qsizetype(argb.width()) * 4));
  return QString::fromLatin1(hash.result().toHex());
}

QImage ProfileIconController::readPicture(const QString& path) {
  // Opened without blocking and checked before reading: a FIFO or a device in the folder must
  // not hang the load, and a file past the cap is never read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  QImage image;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= AccountPicture::kMaxBytes) {
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly)) image = AccountPicture::decode(file.read(AccountPicture::kMaxBytes + 1));
  }
  ::close(fd);
  return image;
}

QImage ProfileIconController::builtIn(int index) {
  QImage art(kArt, kArt, QImage::Format_ARGB32_Premultiplied);
  const QColor back = QColor::fromHsvF(float((index * 37) % 360) / 360.0f, 0.45f, 0.85f);
  art.fill(back);
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 225));
  p.scale(double(kArt) / kSide, double(kArt) / kSide);
  p.drawEllipse(QPointF(64, 50), 22, 22);  // the head
  p.drawEllipse(QRectF(24, 80, 80, 70));   // the shoulders
  return art;
}

QImage ProfileIconController::providerPicture(int index) {
  static const QColor colours[] = {QColor(0x5f, 0x01, 0xd1), QColor(0xea, 0x43, 0x35), QColor(0x31, 0x31, 0x31), QColor(0x3d, 0x9b, 0xf2)};
  QImage art(kArt, kArt, QImage::Format_ARGB32_Premultiplied);
  art.fill(colours[index % 4]);
  // An envelope in the provider's colour (shapes only: no font is needed headless).
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(double(kArt) / kSide, double(kArt) / kSide);
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF body(28, 40, 72, 50);
  p.drawRoundedRect(body, 6, 6);
  p.drawPolyline(QPolygonF{body.topLeft() + QPointF(4, 4), QPointF(64, 70), body.topRight() + QPointF(-4, 4)});
  return art;
}

void ProfileIconController::add(ProfileIconModel entry) {
  std::lock_guard l(mutex_);
  entries_.append(std::move(entry));
}

void ProfileIconController::Load(std::function<void()> loaded) {
  std::weak_ptr<ProfileIconController> weak = weak_from_this();
  const std::function<QString()> findIdentity = identityPicture_;
  const QString folder = myPath_;
  // Nothing is drawn or read on the calling thread: each picture is made on a worker of its
  // own, and the entries join the library in the library's order once all are done.
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, findIdentity, folder, loaded = std::move(loaded)] {
    const QString identity = findIdentity ? findIdentity() : QString();
    using Job = std::function<std::optional<ProfileIconModel>()>;
    std::vector<Job> jobs;
    for (int i = 1; i <= kBuiltIn; ++i) jobs.push_back([i] { return entryOf(QStringLiteral("prof%1").arg(i), Adapt(builtIn(i)), false); });
    for (int i = 0; i < providerKeys().size(); ++i) jobs.push_back([i] { return entryOf(providerKeys()[i], Adapt(providerPicture(i)), true); });
    auto fromFile = [](const QString& path, bool isIdentity) -> Job {
      return [path, isIdentity]() -> std::optional<ProfileIconModel> {
        const QImage picture = readPicture(path);
        if (picture.isNull()) return std::nullopt;
        return entryOf(isIdentity ? QStringLiteral("identity") : keyOf(picture), Adapt(picture), false);
      };
    };
    if (!identity.isEmpty()) jobs.push_back(fromFile(identity, true));
    if (!folder.isEmpty())
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (!name.startsWith(QLatin1Char('.'))) jobs.push_back(fromFile(QDir(folder).filePath(name), false));
    struct Batch {
      std::vector<std::optional<ProfileIconModel>> found;
      std::atomic<size_t> left{0};
    };
    auto batch = std::make_shared<Batch>();
    batch->found.resize(jobs.size());
    batch->left = jobs.size();
    for (size_t i = 0; i < jobs.size(); ++i) {
      ConcurrentQueue::global(QueuePriority::Background)->async([weak, batch, loaded, job = std::move(jobs[i]), i] {
        batch->found[i] = job();
        if (--batch->left != 0) return;
        MainQueue::shared()->async([weak, batch, loaded] {
          const auto self = weak.lock();
          if (!self) return;
          {
            std::lock_guard l(self->mutex_);
            // Pictures added before the load finished (the avatar search) come after the library's own.
            QList<ProfileIconModel> ordered;
            for (const auto& e : batch->found)
              if (e) ordered.append(*e);
            ordered.append(self->entries_);
            self->entries_ = std::move(ordered);
          }
          if (loaded) loaded();
        });
      });
    }
  });
}

ProfileIconModel ProfileIconController::entryOf(QString key, QImage image, bool provider) {
  QImage thumbnail = image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return ProfileIconModel{std::move(key), std::move(image), provider, std::move(thumbnail)};
}

QList<ProfileIconModel> ProfileIconController::content() const {
  std::lock_guard l(mutex_);
  return entries_;
}

QList<ProfileIconModel> ProfileIconController::IconsWithoutProviders() const {
  QList<ProfileIconModel> out;
  std::lock_guard l(mutex_);
  for (const ProfileIconModel& e : entries_)
    if (!e.provider) out.append(e);
  return out;
}

QImage ProfileIconController::RandomIcon() const {
  const QList<ProfileIconModel> candidates = IconsWithoutProviders();
  // Asked before the library is loaded: one of the built-in pictures, drawn as the library draws it.
  if (candidates.isEmpty()) return Adapt(builtIn(1 + int(QRandomGenerator::global()->bounded(quint32(kBuiltIn)))));
  return candidates.at(qsizetype(QRandomGenerator::global()->bounded(quint32(candidates.size())))).image;
}

QImage ProfileIconController::AllIcon() const { return PictureLibrary::AllIcon(); }

QImage ProfileIconController::GetImageforKey(const QString& key) const {
  if (key.trimmed().isEmpty()) return {};
  std::lock_guard l(mutex_);
  for (const ProfileIconModel& e : entries_)
    if (e.key == key) return e.image;
  return {};
}

std::optional<ProfileIconModel> ProfileIconController::AddMyImagePath(const QString& path) {
  const QImage picture = readPicture(path);
  if (picture.isNull()) return std::nullopt;
  const QFileInfo info(path);
  // The user's own name, kept; the content is stored as PNG whatever the name says.
  const QString name = info.suffix().isEmpty() ? info.completeBaseName() : info.completeBaseName() + QLatin1Char('.') + info.suffix();
  if (name.isEmpty() || myPath_.isEmpty()) return std::nullopt;
  const QString destination = quill::GetGoodPath(name, myPath_);
  if (destination.isEmpty()) return std::nullopt;
  ProfileIconModel entry = entryOf(keyOf(picture), Adapt(picture), false);
  add(entry);
  writePng(picture, destination);  // a failed write leaves the entry for this run only
  return entry;
}

QImage ProfileIconController::AddProfileImage(const QImage& image) {
  const QString key = keyOf(image);
  if (key.isEmpty()) return {};
  ProfileIconModel entry = entryOf(key, Adapt(image), false);
  {
    std::lock_guard l(mutex_);
    for (const ProfileIconModel& e : entries_)
      if (e.key == key) return e.image;
    entries_.append(entry);
  }
  if (!myPath_.isEmpty()) {
    const QString folder = myPath_;
    ConcurrentQueue::global(QueuePriority::Background)->async([image, key, folder] {
      const QString destination = quill::GetGoodPath(key + QStringLiteral(".png"), folder);
      if (!destination.isEmpty()) writePng(image, destination);
    });
  }
  return entry.image;
}

}  // namespace skylark
