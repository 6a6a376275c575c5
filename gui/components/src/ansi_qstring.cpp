/*
 * Carries texts between 8-bit strings and QStrings as UTF-16, passing the length along, so a null
 * inside a text does not end it here.
 */
#include "components/ansi_qstring.h"

#include "wrapper/ansi_text.h"

namespace components {

QString fromAnsi(std::string_view text) {
    const std::u16string wide = wrapper::ansiToUtf16(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string toAnsi(const QString& text) {
    return wrapper::utf16ToAnsi(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

}  // namespace components
