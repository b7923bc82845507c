// The one way a string from mail enters HTML: as escaped text (also safe inside a quoted
// attribute), and the mailto: target of an address.
#pragma once

#include <QString>
#include <QStringView>

namespace skylark::quill {

// & < > " and ' replaced by their entities; nothing else changes, so line breaks and spaces stay.
QString HtmlEscaped(QStringView text);
// "mailto:" and the address percent-encoded (its @ kept), escaped for a quoted href.
QString MailtoHref(QStringView address);

}  // namespace skylark::quill
