// The answers to an Exchange account's meeting invitations: accept, tentative or decline, each
// sent to the organiser once. The reply names the calendar item by the change key the download
// stored; a key the server refuses as changed is read again and the reply sent once more. After an
// earlier reply whose answer was lost, the calendar item's own answer is read first: the same
// answer given already is done, and nothing is sent again.
#pragma once

#include <QString>

#include <memory>

namespace skylark {

class AccountModel;
namespace ews {
class CTCoreAccountExchange;
}

class ExchangeMeetings {
 public:
  struct Answer {
    bool failed = false;   // nothing (more) went out: `error` says why
    QString error;
    bool unknown = false;  // the reply left whole and no answer came: it may have reached the organiser
    bool already = false;  // the calendar item held this answer already: nothing was sent
    int items = 0;         // 1 when the answer is given
    QString changeKey;     // the calendar item's change key after it
  };

  explicit ExchangeMeetings(std::shared_ptr<AccountModel> account);
  ~ExchangeMeetings();

  // Blocks (never on the main thread). `code`: 1 accept, 2 decline, 3 tentative. `checkFirst`: an
  // earlier reply to this invitation may have gone without its answer.
  Answer respond(int code, const QString& calendarId, const QString& changeKey, const QString& htmlBody, bool checkFirst);

  // The calendar item's MyResponseType for an answer code ("Accept", "Decline", "Tentative").
  static QString responseTypeOf(int code);

 private:
  std::weak_ptr<AccountModel> account_;
  std::shared_ptr<ews::CTCoreAccountExchange> connection_;
};

}  // namespace skylark
