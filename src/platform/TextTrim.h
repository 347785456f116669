#pragma once

#include <QString>

namespace TextTrim {

// Leading and trailing characters up to U+0020 removed (blanks and control characters only);
// other spaces, such as the no-break space, stay.
QString trimControls(const QString& text);

} // namespace TextTrim
