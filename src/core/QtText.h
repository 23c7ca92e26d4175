#pragma once
// Text crosses into the windows here: the system's strings are 8-bit
// Windows-1252, Qt's are Unicode.
#include <QString>
#include <string>
#include <string_view>

namespace qv {

QString ToQString(std::string_view text);
// Characters outside the code page become "?".
std::string FromQString(const QString& text);

}  // namespace qv
