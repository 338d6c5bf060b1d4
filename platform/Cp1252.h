// Game and display texts are 8-bit Windows-1252 strings with CR LF line
// breaks; they become QString only at a widget. The table is reversible: the
// five code points Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control characters of the same number and back.
#pragma once

#include <QString>
#include <string>

namespace vellplatform {

// Windows-1252 bytes to Unicode; CR LF (and a lone CR) become "\n" when forWidget.
QString Cp1252ToQString(const std::string& bytes, bool forWidget = true);
// Unicode to Windows-1252; "\n" becomes CR LF when fromWidget. Characters with
// no Windows-1252 form become '?'.
std::string QStringToCp1252(const QString& text, bool fromWidget = true);

}  // namespace vellplatform
