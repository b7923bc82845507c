#include "app/logic/RawSource.h"

#include <QCoreApplication>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelServices.h"

namespace skylark::RawSource {

QString cannotLoadText() { return QCoreApplication::translate("Source", "Cannot load the source"); }

namespace {

// The length of the valid UTF-8 sequence at p (of at most n bytes), 0 when invalid there.
int validSequence(const unsigned char* p, qsizetype n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  int len = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (n < len) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

QString displayText(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  // The common case, a valid message, in one conversion.
  qsizetype i = 0;
  while (i < n) {
    const int len = validSequence(p + i, n - i);
    if (len == 0) break;
    i += len;
  }
  if (i == n) return QString::fromUtf8(bytes);
  QString out;
  out.reserve(n);
  qsizetype runStart = 0;
  i = 0;
  while (i < n) {
    const int len = validSequence(p + i, n - i);
    if (len > 0) {
      i += len;
      continue;
    }
    if (i > runStart) out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
    out += QChar(char16_t(p[i]));  // Latin-1: the byte is the code point
    ++i;
    runStart = i;
  }
  if (n > runStart) out += QString::fromUtf8(bytes.constData() + runStart, n - runStart);
  return out;
}

Result resolve(Server server, const std::function<std::optional<QByteArray>()>& stored,
               const std::function<std::optional<QByteArray>()>& fetch) {
  if (stored) {
    if (const std::optional<QByteArray> s = stored()) return {Result::State::Shown, displayText(*s)};
  }
  switch (server) {
    case Server::Imap: {
      const std::optional<QByteArray> got = fetch ? fetch() : std::nullopt;
      if (got && !got->isEmpty()) return {Result::State::Shown, displayText(*got)};
      return {Result::State::Failed, cannotLoadText()};
    }
    case Server::Exchange: {
      const std::optional<QByteArray> got = fetch ? fetch() : std::nullopt;
      if (got) return {Result::State::Shown, displayText(*got)};
      return {Result::State::Failed, cannotLoadText()};
    }
    case Server::None:
      break;
  }
  return {Result::State::Waiting, kLoading};
}

std::optional<QByteArray> storedSource(const LightModelPtr& message) {
  if (!message) return std::nullopt;
  if (message->hasRealExtended()) {
    const DetailPtr detail = message->_realExt();
    if (detail) {
      if (const auto data = detail->rfcData.get(); data && !data->isEmpty()) return *data;
      if (const QString text = detail->rfc.get(); !text.isEmpty()) return text.toUtf8();
    }
  }
  const AccountPtr account = message->acc();
  if (!account) return std::nullopt;
  if (account->isPop()) return message->popMessageRfcData();
  if (account->isLocalAccount()) return message->rfcDataBuild();
  if (const auto text = account->ExtendRfcForRowid(message->rowid()); text && !text->isEmpty()) return text->toUtf8();
  return std::nullopt;
}

Server serverOf(const LightModelPtr& message) {
  if (!message || !message->acc()) return Server::None;
  if (message->isExchange()) return Server::Exchange;
  if (message->isImap()) return Server::Imap;
  return Server::None;
}

}  // namespace skylark::RawSource
