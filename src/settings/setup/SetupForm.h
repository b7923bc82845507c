// What the set-up's controller and probing ask of the add-account sheet: a narrow port, so the
// flow runs and is tested without a window. Every operation is called on the main thread
// except the progress ones, which may come from the set-up's queue and move there themselves.
#pragma once

#include <QString>

#include <functional>

namespace skylark {

class SetupForm {
 public:
  virtual ~SetupForm() = default;

  // ---- Record and fields ----
  virtual void SynchFieldsToProvider() = 0;
  virtual void SynchProviderToFields() = 0;
  // The server page's first showing; `unknownDomain` names the address's domain when no provider
  // is known for it, and the page then says so.
  virtual void FirstGenericImap(const QString& unknownDomain) = 0;
  // 0 IMAP, 1 POP, 2 Exchange.
  virtual qint64 selectedPopImapExchange() const = 0;
  // Whether the user picked a security item of that side himself other than the first,
  // "Auto (encrypted)", which a new form shows: that alone never means clear text.
  virtual bool securityChosen(bool incoming) const = 0;

  // ---- Validation ----
  virtual bool CanAdd() = 0;

  // ---- Progress (any thread) ----
  virtual void AssignProgressField(const QString& text) = 0;
  virtual void AssignEndPoint(const QString& text) = 0;
  virtual void ShowEndPointUrl(bool show) = 0;
  // Asks whether the password may go to `host`, outside the address's `domain`, where the search
  // for the Exchange server led; a modal question on the main thread. A form that cannot ask
  // answers no.
  virtual bool confirmAutodiscoverHost(const QString& domain, const QString& host) {
    (void)domain;
    (void)host;
    return false;
  }
  virtual void StartProgress() = 0;
  virtual void StopProgress() = 0;
  virtual void EnableDisableButtons(bool enable) = 0;

  // ---- Pages ----
  virtual void HideFields(bool hide) = 0;
  virtual void EnableFields(bool enable) = 0;
  virtual void ShowExchange(bool show) = 0;

  virtual bool SubscribeToCampaign() const = 0;
};

}  // namespace skylark
