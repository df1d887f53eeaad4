#include "CobaltineKit/Board/TypingFilter.h"

#include <QList>
#include <QStringView>

namespace cobaltine::TypingFilter {

namespace {

bool counts(char32_t scalar) {
    switch (scalar) {
    case 0x03:  // end of text
    case 0x08:  // Backspace, which is what a Linux keyboard gives for the erase key
    case 0x0D:  // Return
    case 0x7F:  // Delete
        return true;
    default: break;
    }
    if (scalar < 0x20) return false;
    if (scalar >= 0xF700 && scalar <= 0xF8FF) return false;
    return true;
}

}  // namespace

bool countsAsTyping(const std::optional<QString>& text, Qt::KeyboardModifiers modifiers) {
    if (modifiers.testFlag(Qt::ControlModifier)) return false;
    if (!text || text->isEmpty()) return false;
    for (const char32_t scalar : QStringView(*text).toUcs4()) {
        if (counts(scalar)) return true;
    }
    return false;
}

}  // namespace cobaltine::TypingFilter
