#pragma once
// The suite's 8-bit texts are code page 1252 bytes; the windows show and
// take QStrings. These two are the only way between them in the windows,
// so a byte never changes on its way through a window and back.
#include <QString>
#include <string>
#include <string_view>

namespace components {

QString fromAnsi(std::string_view text);
std::string toAnsi(const QString& text);

}  // namespace components
