/*
 * Runs a table of key presses through `TypingFilter::countsAsTyping` and checks which of them
 * count as typing. Each row pairs the text a key gives with the modifiers held, because the answer
 * depends on both: "\x03" is refused with Ctrl and accepted without it. A mismatch does not end
 * the loop, and the row's name tells which press went wrong.
 */
#include "CobaltineKit/Board/TypingFilter.h"

#include <gtest/gtest.h>

TEST(TypingFilter, WhatCountsAsTypingOnALinuxKeyboard) {
    struct Case {
        const char* name;
        std::optional<QString> text;  // as the key press gives it
        Qt::KeyboardModifiers modifiers;
        bool typing;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // One character that counts is enough to accept the whole text: "\t\x1b" is refused, but
    // Escape followed by "a" is accepted. That literal is written in two pieces because "\x1ba"
    // would be read as a single hex escape.
    const std::vector<Case> cases = {
        {"Tab", QStringLiteral("\t"), none, false},
        {"Escape", QStringLiteral("\x1b"), none, false},
        {"an arrow gives no text", QString(), none, false},
        {"the Up arrow as a function-key character", QString(QChar(0xF700)), none, false},
        {"the last function-key character", QString(QChar(0xF8FF)), none, false},
        {"Ctrl+C", QStringLiteral("\x03"), Qt::ControlModifier, false},
        {"Ctrl+Shift+a", QStringLiteral("A"), Qt::ControlModifier | Qt::ShiftModifier, false},
        {"no text at all", std::nullopt, none, false},
        {"Tab then Escape", QStringLiteral("\t\x1b"), none, false},
        {"a", QStringLiteral("a"), none, true},
        {"Shift+a", QStringLiteral("A"), Qt::ShiftModifier, true},
        {"Return", QStringLiteral("\r"), none, true},
        {"Backspace", QStringLiteral("\b"), none, true},
        {"Delete", QStringLiteral("\x7f"), none, true},
        {"end of text without Ctrl", QStringLiteral("\x03"), none, true},
        {"Alt+a", QStringLiteral("a"), Qt::AltModifier, true},
        {"Escape followed by a",
         QStringLiteral("\x1b"
                        "a"),
         none, true},
        {"an accented letter", QStringLiteral("\u00e9"), none, true},
        {"a character past the function keys", QString(QChar(0xF900)), none, true},
        {"an emoji outside the basic plane", QString::fromUcs4(U"\U0001F600"), none, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cobaltine::TypingFilter::countsAsTyping(c.text, c.modifiers), c.typing) << c.name;
    }
}
