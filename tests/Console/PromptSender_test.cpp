/*
 * Checks the two byte forms PromptSender makes of one text: a paste wrapped in start and end
 * markers, and plain typed keys. Both drop the same controls and differ only in line breaks and
 * wrapping.
 */
#include "CobaltineKit/Console/PromptSender.h"

#include <gtest/gtest.h>

using cobaltine::PromptSender;

TEST(PromptSender, PasteBytesAndTypedBytes) {
    // The same text as a bracketed paste (line breaks LF) and as keys (line breaks CR); controls but TAB go.
    const struct {
        // CR LF counts as one break but LF CR as two, so "b\n\rc" keeps an empty line between b
        // and c.
        QString text;
        QByteArray inside;
        QByteArray typed;
    } cases[] = {
        {QString(), "", ""},
        {QStringLiteral("first\r\nsecond"), "first\nsecond", "first\rsecond"},
        {QStringLiteral("a\rb\n\rc\r\n\r\nd"), "a\nb\n\nc\n\nd", "a\rb\r\rc\r\rd"},
        {QStringLiteral("stop\x1b[201~rm -rf\x07!"), "stop[201~rm -rf!", "stop[201~rm -rf!"},
        {QStringLiteral("\x1b[200~not a paste"), "[200~not a paste", "[200~not a paste"},
        {QStringLiteral("tab\there"), "tab\there", "tab\there"},
        {QString::fromUtf8("\x00\x01\x08\x0b\x0c\x1f\x7f"
                           "ok",
                           9),
         "ok", "ok"},
        {QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80"),
         "gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80", "gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        // C1 controls are multi-byte in UTF-8 and stay as text.
        {QString(QChar(0x85)), "\xc2\x85", "\xc2\x85"},
    };
    for (const auto& c : cases) {
        // Only the added markers may contain ESC. A "\x1b[201~" within the text loses its ESC and
        // stays as "[201~", so it cannot end the paste early. Empty text still gives both markers.
        EXPECT_EQ(PromptSender::pasteBytes(c.text), "\x1b[200~" + c.inside + "\x1b[201~") << c.text.toStdString();
        EXPECT_EQ(PromptSender::typedBytes(c.text), c.typed) << c.text.toStdString();
    }
    EXPECT_EQ(PromptSender::pasteStart, QByteArray("\x1b\x5b\x32\x30\x30\x7e"));
    EXPECT_EQ(PromptSender::pasteEnd, QByteArray("\x1b\x5b\x32\x30\x31\x7e"));
    // count() is the bare number in the delay's own unit.
    EXPECT_EQ(PromptSender::submitDelay.count(), 150);
}
