/*
 * Feeds terminal input bytes to TypedLine and compares the lines it reports at each Enter, where
 * an entry without a value means the text of that line can't be known. The table's cases run whole
 * and then cut in two at each byte, so what is half-read must survive from one feed() to the next.
 * Random bytes then check that clear() drops that state. The last test covers the static
 * asPrompt(), which judges a finished line on its own.
 */
#include "CobaltineKit/Console/TypedLine.h"

#include <gtest/gtest.h>

#include <random>

using cobaltine::TypedLine;

namespace {

using Lines = QList<std::optional<QString>>;

Lines feedWhole(const QByteArray& bytes) {
    TypedLine line;
    return line.feed(bytes);
}

}  // namespace

TEST(TypedLine, FollowsTheTextEachEnterSubmits) {
    const struct Case {
        const char* name;
        QByteArray bytes;
        Lines lines;
    } cases[] = {
        {"typed text", "fix the bug\r", {QStringLiteral("fix the bug")}},
        {"blanks around it go", "  fix it \t\r", {QStringLiteral("fix it")}},
        {"backspace and delete", "fix thx\x7f\x08" "e bug\r", {QStringLiteral("fix te bug")}},
        {"a paste keeps its line breaks, CR read as LF",
         "\x1b[200~one\rtwo\nthree\x1b[201~\r",
         {QStringLiteral("one\ntwo\nthree")}},
        {"a paste holds no Enter", "\x1b[200~a\r\x1b[201~", {}},
        {"text typed around a paste", "say \x1b[200~hi\x1b[201~ there\r", {QStringLiteral("say hi there")}},
        {"two Enters", "one\rtwo\r", {QStringLiteral("one"), QStringLiteral("two")}},
        {"an empty line", "\r", {QString()}},
        {"a cursor key makes it unknown", "fix\x1b[Dx\r", {std::nullopt}},
        {"an application-mode cursor key too", "fix\x1bODx\r", {std::nullopt}},
        {"Alt and a key too", "fix\x1b" "b\r", {std::nullopt}},
        {"unknown only until the Enter", "a\x1b[Ab\rnext\r", {std::nullopt, QStringLiteral("next")}},
        {"Ctrl+U empties the line and it is known again", "a\x1b[Ab\x15new\r", {QStringLiteral("new")}},
        {"Ctrl+C too", "old\x03new\r", {QStringLiteral("new")}},
        {"another control key makes it unknown", "a\x01z\r", {std::nullopt}},
        {"Shift+Return's line feed stays in the text", "one\ntwo\r", {QStringLiteral("one\ntwo")}},
        {"UTF-8 text", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\r", {QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80")}},
        {"a command stays as typed", "/new\r", {QStringLiteral("/new")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feedWhole(c.bytes), c.lines) << c.name;
        // However the bytes arrive.
        for (qsizetype split = 1; split < c.bytes.size(); ++split) {
            TypedLine line;
            Lines got = line.feed(c.bytes.left(split));
            // A cut can fall inside a paste marker or a UTF-8 character, so this call has to go on
            // from what the first left unfinished. `one\rtwo\r` cut at 5 gives "one" from the
            // first call, which keeps the "t", and "two" from this one.
            got += line.feed(c.bytes.mid(split));
            EXPECT_EQ(got, c.lines) << c.name << " split at " << split;
        }
    }
}

TEST(TypedLine, RandomBytesNeverHurtAndAClearedLineStartsAfresh) {
    std::mt19937 random(42);
    const char alphabet[] = "ab \r\n\x1b[~O2001\x7f\x08\x03\x15\x01\xc3\xbc";
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes;
        // Between 0 and 59 bytes; the minus 1 keeps the closing NUL of the array out of the draw.
        for (int i = static_cast<int>(random() % 60); i > 0; --i) bytes += alphabet[random() % (sizeof alphabet - 1)];
        TypedLine line;
        const Lines lines = line.feed(bytes);
        // At most, not exactly: a CR inside a paste is a line break in the text and submits
        // nothing.
        EXPECT_LE(lines.size(), bytes.count('\r')) << "an Enter only where a CR is" << bytes.toHex().constData();
        line.clear();
        // The bytes may have ended inside a paste or an escape sequence. Were that kept, this CR
        // would be taken as pasted text or the line would come back unknown.
        EXPECT_EQ(line.feed("fresh\r"), Lines{QStringLiteral("fresh")}) << bytes.toHex().constData();
    }
}

TEST(TypedLine, APromptIsAnythingButAnEmptyLineOrACommandToTheAgent) {
    const struct {
        std::optional<QString> line;
        std::optional<QString> prompt;
    } cases[] = {
        {QStringLiteral("fix it"), QStringLiteral("fix it")},
        {QStringLiteral("/new"), std::nullopt},
        {QStringLiteral("!ls"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \n "), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("a /path inside"), QStringLiteral("a /path inside")},
    };
    for (const auto& c : cases) EXPECT_EQ(TypedLine::asPrompt(c.line), c.prompt) << c.line.value_or("(none)").toStdString();
}
