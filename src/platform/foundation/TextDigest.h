// Digests of text as the program stores and compares them: the MD5 of a text's UTF-8 bytes.
#pragma once

#include <QString>

namespace skylark::quill {

// MD5 of the UTF-8 bytes up to the first zero byte, 32 lower-case hex digits.
QString returnMD5Hash(const QString& text);

}  // namespace skylark::quill
