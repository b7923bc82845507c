// The display HTML (model) writes part addresses that the web view's scheme handler (web) reads:
// two layers that cannot include each other share one form, held together here.
#include <gtest/gtest.h>

#include <QUrl>

#include "model/PartUrl.h"
#include "platform/web/MessageUrl.h"

namespace skylark {
namespace {

// Stored messages, and an opened file's message by the row of its own far above any store's.
TEST(PartAddressForm, WhatTheDisplayHtmlWritesTheSchemeHandlerReads) {
  for (const PartRef ref : {PartRef{1, 1, 0}, PartRef{3, 77, 2}, PartRef{12, 9000000000, 41}, PartRef{2, (qint64(1) << 40) + 5, 1}}) {
    const QString written = PartUrl(ref);
    const auto read = parseMessageUrl(QUrl(written));
    ASSERT_TRUE(read) << written.toStdString();
    EXPECT_EQ(read->kind, MessageUrl::Kind::Part);
    EXPECT_EQ(read->account, ref.account);
    EXPECT_EQ(read->row, ref.rowid);
    EXPECT_EQ(read->index, ref.index);
    EXPECT_EQ(messagePartUrl(ref.account, ref.rowid, ref.index).toString(), written);
    EXPECT_EQ(ParsePartUrl(written), ref);
  }
}

}  // namespace
}  // namespace skylark
