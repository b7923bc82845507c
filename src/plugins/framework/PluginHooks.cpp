// The hook table.
#include "plugins/framework/PluginHooks.h"

#include <QCoreApplication>
#include <QHash>

namespace skylark {

namespace {

// `given` points at a string literal, so it stays valid as long as the program runs; it is kept in
// English here and translated only when read.
struct Hook {
  int limitMs;
  const char* given;
};

// Looks the text up at each call, so the answer follows whichever translators are installed then.
QString tr(const char* text) { return QCoreApplication::translate("PluginHooks", text); }

// Built on the first call and const from then on, so iterators taken from it stay valid. Keys
// match exactly, colons included: "slpQueueNotify" without its colon is not found.
const QHash<QString, Hook>& table() {
  static const QHash<QString, Hook> hooks{
      {QStringLiteral("slpUniqueMessageRender:"), {2000, "the messages you read"}},
      {QStringLiteral("slpStackMessageRenderFromHtml:message:"), {2000, "the messages you read"}},
      {QStringLiteral("slpPileMessageView:"), {1000, "the messages you read"}},
      {QStringLiteral("slpPileIsEncrypted:"), {2000, "the messages you receive"}},
      {QStringLiteral("slpStackDecrypt:"), {10000, "the encrypted messages you read"}},
      {QStringLiteral("slpPileVerifySignature:"), {10000, "the signed messages you read"}},
      {QStringLiteral("slpStackSendRfc:composer:"), {60000, "the messages you send"}},
      {QStringLiteral("slpUniqueComposerRenderHtml:"), {2000, "the messages you write"}},
      {QStringLiteral("slpStackComposerRenderHtmlFromHtml:composerInfo:"), {2000, "the messages you write"}},
      {QStringLiteral("slpPileComposerView:"), {1000, "the messages you write"}},
      {QStringLiteral("slpPileChangedRecipients:"), {1000, "the recipients of the messages you write"}},
      // The menus are drawn from declarations: these calls come when an item is chosen, and may
      // ask the program for more (the selection, the accounts) while they run.
      {QStringLiteral("slpMenuActionItem:"), {2000, "the messages you select"}},
      {QStringLiteral("slpMenuComposerItem:"), {2000, "the messages you write"}},
      {QStringLiteral("slpQueueNotify:"), {2000, "the senders and subjects of new mail"}},
      {QStringLiteral("slpRuleActionItem:"), {5000, "the messages your rules hand it"}},
  };
  return hooks;
}

}  // namespace

const QStringList& PluginHooks::all() {
  static const QStringList names = [] {
    // A QHash yields its keys in no fixed order; sorting gives callers the same list in every run.
    QStringList n = table().keys();
    n.sort();
    return n;
  }();
  return names;
}

bool PluginHooks::known(const QString& hook) { return table().contains(hook); }

// An unknown name gets 2000 ms, the same as many listed hooks, so the result can't tell whether a
// hook exists; `known` does that.
int PluginHooks::timeLimitMs(const QString& hook) {
  const auto it = table().constFind(hook);
  return it == table().cend() ? 2000 : it->limitMs;
}

QString PluginHooks::given(const QString& hook) {
  const auto it = table().constFind(hook);
  // An unknown hook gives an empty string and never reaches the translator.
  return it == table().cend() ? QString() : tr(it->given);
}

}  // namespace skylark
