// The raw source of a message as the source window shows it: the stored copy when there is one,
// else the server's (IMAP or Exchange). Bytes stay bytes until shown; the text shown is decoded
// without loss, so an 8-bit message shows too. Reading and fetching block: call them off the main
// thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace skylark {

class LightModel;

namespace RawSource {

// What the window shows while the source is on its way, and when it cannot be had.
inline const QString kLoading = QStringLiteral("Loading ...");
QString cannotLoadText();

// Valid UTF-8 runs as UTF-8, every invalid run byte by byte as Latin-1: nothing is dropped or
// replaced, and plain ASCII comes out as it went in.
QString displayText(const QByteArray& bytes);

enum class Server { None, Imap, Exchange };

struct Result {
  enum class State { Shown, Failed, Waiting };
  State state = State::Waiting;
  QString text;  // the source, or the failure text; kLoading while waiting
};

// The rule: a stored copy (even an empty one) is shown as it is. Without one an IMAP fetch that
// gives nothing or an empty text fails; an Exchange fetch shows whatever text it gives (empty
// included) and fails only without one; any other account keeps waiting.
Result resolve(Server server, const std::function<std::optional<QByteArray>()>& stored,
               const std::function<std::optional<QByteArray>()>& fetch);

// The message's own stored source: its detail's raw text, the POP file store's copy, the local
// account's built message or the account store's copy; none when nothing is stored.
std::optional<QByteArray> storedSource(const std::shared_ptr<LightModel>& message);
Server serverOf(const std::shared_ptr<LightModel>& message);

}  // namespace RawSource
}  // namespace skylark
