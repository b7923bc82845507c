// The metadata note of a plug-in file.
#include "plugins/PluginMetadata.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

namespace {

// Finds Qt's plug-in note by walking the file's ELF header, its program headers and then its
// PT_NOTE segments, and decodes the CBOR inside. PluginMetadata::read owns the descriptor and
// compares offsets with the file's size; qtNote searches one segment in memory and fromNote
// decodes what it found. A failed check gives an empty result, with no error text to tell the
// cases apart.
constexpr quint32 kQtNoteType = 0x74510001;
constexpr char kQtNoteName[] = "qt-project!";  // with its NUL, 12 bytes
constexpr qint64 kMaxNoteSegment = 1 << 20;
constexpr int kMaxProgramHeaders = 256;

// pread may deliver fewer bytes than asked, so the loop goes on from where it stopped. End of file
// or an error gives false; true means the whole size was filled.
bool readAt(int fd, void* into, size_t size, qint64 offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(into) + done, size - done, off_t(offset + qint64(done)));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// With `to` 4, 25 becomes 28 and 24 stays 24; an alignment of 0 or 1 changes nothing.
qint64 alignUp(qint64 v, qint64 to) { return to > 1 ? (v + to - 1) / to * to : v; }

// The Qt note's description (its 4-byte header, then CBOR) in one note segment, or nothing.
QByteArray qtNote(const QByteArray& segment, qint64 align) {
  qint64 at = 0;
  while (at + 12 <= segment.size()) {
    quint32 nameSize, descSize, type;
    std::memcpy(&nameSize, segment.constData() + at, 4);
    std::memcpy(&descSize, segment.constData() + at + 4, 4);
    std::memcpy(&type, segment.constData() + at + 8, 4);
    const qint64 name = at + 12;
    // For a note at 0 with a 12-byte name, alignment 4 and a 30-byte description: name at 12,
    // description at 24, end at 54, next note at 56.
    const qint64 desc = alignUp(name + nameSize, align);
    const qint64 end = desc + qint64(descSize);
    if (desc > segment.size() || end > segment.size()) return {};
    if (type == kQtNoteType && nameSize == sizeof kQtNoteName &&
        std::memcmp(segment.constData() + name, kQtNoteName, sizeof kQtNoteName) == 0)
      return segment.mid(desc, descSize);
    at = alignUp(end, align);
  }
  return {};
}

PluginMetadata fromNote(const QByteArray& note) {
  // version 1, Qt 6, then the minor version and the build's requirements
  if (note.size() < 5 || quint8(note[0]) != 1 || quint8(note[1]) != 6) return {};
  QCborParserError error;
  const QCborValue value = QCborValue::fromCbor(note.mid(4), &error);
  if (error.error != QCborError::NoError || !value.isMap()) return {};
  const QCborMap map = value.toMap();
  // The keys the framework's build writes: 2 the interface id, 3 the class, 4 the plug-in's own.
  return {map.value(2).toString(), map.value(3).toString(), map.value(4).toMap()};
}

}  // namespace

PluginMetadata PluginMetadata::read(const QString& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open from
  // waiting on a FIFO, which fstat can rule out only afterwards.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  PluginMetadata meta;
  struct stat st {};
  Elf64_Ehdr eh {};
  // The order matters: each test relies on those before it. The entry size must equal Elf64_Phdr,
  // since the table is read straight into an array of them.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAt(fd, &eh, sizeof eh, 0) &&
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      eh.e_ident[EI_DATA] == ELFDATA2LSB && eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum <= kMaxProgramHeaders &&
      qint64(eh.e_phoff) + qint64(eh.e_phnum) * qint64(sizeof(Elf64_Phdr)) <= qint64(st.st_size)) {
    std::vector<Elf64_Phdr> headers(eh.e_phnum);
    if (readAt(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr), qint64(eh.e_phoff))) {
      for (const Elf64_Phdr& ph : headers) {
        // An unsuitable segment is skipped and the search goes on, while a failed read below ends
        // it.
        if (ph.p_type != PT_NOTE || ph.p_filesz == 0 || qint64(ph.p_filesz) > kMaxNoteSegment ||
            qint64(ph.p_offset) + qint64(ph.p_filesz) > qint64(st.st_size))
          continue;
        QByteArray segment(qsizetype(ph.p_filesz), Qt::Uninitialized);
        if (!readAt(fd, segment.data(), size_t(segment.size()), qint64(ph.p_offset))) break;
        const QByteArray note = qtNote(segment, qint64(ph.p_align));
        if (!note.isEmpty()) {
          meta = fromNote(note);
          break;
        }
      }
    }
  }
  ::close(fd);
  return meta;
}

}  // namespace skylark
