#pragma once

#include <QString>

namespace fb {

// The longest prefix of `text` whose UTF-8 form fits in `bytes` bytes.
// Text limits of the store are counted in UTF-8 bytes; a cut never splits a character.
QString cutUtf8(const QString &text, int bytes);

} // namespace fb
