// Hostile terminal output replayed through the engine: every input that ever broke it (tests/fixtures/
// terminal-corpus, in the fuzz target's form) and a few thousand sequences made from the escape-sequence
// grammar with resizes between writes. The same test runs again under valgrind (see tests/CMakeLists.txt),
// which sees what the sanitizers do not (reads of uninitialised memory).
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>

using namespace cobaltine;

namespace {

bool cursorInside(const TerminalEngine& engine) {
    const TerminalPoint c = engine.cursor();
    return c.line >= 0 && c.line < engine.rows() && c.col >= 0 && c.col < engine.cols();
}

// One corpus input as the fuzz target takes it: rows, columns and a split point from the first three
// bytes; the rest written whole and in two pieces, then again after a resize.
void replay(const QByteArray& input, const QString& name) {
    if (input.size() < 3) return;
    const auto* data = reinterpret_cast<const unsigned char*>(input.constData());
    const int rows = 1 + data[0] % 10;
    const int cols = 1 + data[1] % 30;
    const unsigned seed = data[2];
    const QByteArray bytes = input.mid(3);
    const qsizetype split = bytes.isEmpty() ? 0 : qsizetype((seed * 2654435761u) % unsigned(bytes.size() + 1));

    TerminalEngine whole(rows, cols, 30);
    whole.write(bytes);
    EXPECT_TRUE(cursorInside(whole)) << qPrintable(name);
    TerminalEngine parts(rows, cols, 30);
    parts.write(bytes.left(split));
    parts.write(bytes.mid(split));
    EXPECT_TRUE(cursorInside(parts)) << qPrintable(name);

    whole.search(QStringLiteral("a"), true);
    whole.encodeKey(TerminalKey::up, shiftModifier);
    whole.encodeMouse(TerminalMouseAction::press, TerminalMouseButton::left, 0, 0, noModifier);
    whole.resize(1 + int(seed % 12), 1 + int((seed / 12) % 40));
    EXPECT_TRUE(cursorInside(whole)) << qPrintable(name);
    whole.write(bytes);
    EXPECT_TRUE(cursorInside(whole)) << qPrintable(name);
    whole.screenText();
    whole.takeDamagedRows();
}

// Sequences made from the grammar of terminal output, biased towards the edges: many or long arguments,
// cursor saves and restores, margins, double-width lines, strings cut short, bytes libvterm ignores.
class Grammar {
public:
    explicit Grammar(unsigned seed) : m_random(seed) {}

    QByteArray piece() {
        switch (pick(14)) {
        case 0: return text();
        case 1: return QByteArray(1, char(pick(32)));                  // a C0 control, NUL included
        case 2: return "\x7f";                                         // DEL
        case 3: return "\x1b" + QByteArray(1, char(0x20 + pick(95)));  // ESC and one byte
        case 4:
            return "\x1b" + oneOf({"7", "8", "#3", "#4", "#5", "#6", "#8", "(0", "(B", "c", "D", "E", "M", "=", ">"});
        case 5:
        case 6:
        case 7: return csi();
        case 8:
            return "\x1b[?" +
                   QByteArray::number(oneOfInt({1, 6, 7, 25, 47, 69, 1000, 1004, 1006, 1047, 1048, 1049, 2004, 2031})) +
                   (pick(2) ? "h" : "l");
        case 9: return osc();
        case 10:
            return "\x1bP" + oneOf({"$qm", "$qr", "$q q", "$q\"q", "$qzz", "1;2|x"}) + (pick(2) ? "\x1b\\" : "\x07");
        case 11:
            return oneOf({"\x1b\x7f", QByteArray("\x1b\x00", 2), "\x1b(\x1b\xc3\xa9", "\x1b$\x1b\x8c", "\x1b\x1b",
                          "\x1b\xc3\xa4", "\x18", "\x1a"});
        case 12: return "\xcc\x81\xcc\x80";  // combining marks, on their own
        default: return oneOf({"\xe6\xbc\xa2", "\xf0\x9f\x98\x80", "\xc3\xa9", "\xff", "\xe6\xbc"});
        }
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

private:
    QByteArray text() {
        QByteArray out;
        const int length = 1 + pick(40);
        for (int i = 0; i < length; ++i) out += char('a' + pick(26));
        return out;
    }

    QByteArray number() {
        switch (pick(6)) {
        case 0: return {};
        case 1: return QByteArray::number(pick(4));
        case 2: return QByteArray::number(pick(300));
        case 3: return QByteArray::number(std::uniform_int_distribution<int>(0, 99999)(m_random));
        case 4: return QByteArray(pick(15) + 1, '9');
        default: return QByteArray::number(1 + pick(40));
        }
    }

    QByteArray csi() {
        QByteArray out = "\x1b[";
        if (pick(5) == 0) out += oneOf({"?", ">", "=", "<", "??"});
        const int arguments = pick(8) == 0 ? 10 + pick(300) : pick(4);
        for (int i = 0; i < arguments; ++i) {
            if (i) out += pick(8) == 0 ? ':' : ';';
            out += number();
        }
        if (pick(8) == 0) out += oneOf({" ", "!", "\"", "$", "'"});
        out += char(
            oneOfInt({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'P', 'S', 'T', 'X', 'Z', '@',
                      '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'l', 'm', 'n', 'p', 'q', 'r', 's', 't', 'u', 'x'}));
        return out;
    }

    QByteArray osc() {
        QByteArray out = "\x1b]" + oneOf({"0;title", "2;t", "4;1;?", "10;?", "11;?", "8;;http://x", "8;;", "9;hi",
                                          "777;notify;a;b", "7501;state=working", "7501;?", "7501;state=clear"});
        switch (pick(4)) {
        case 0: return out + "\x07";
        case 1: return out + "\x1b\\";
        case 2: return out + "\x18";
        default: return out;  // cut short: what follows ends it
        }
    }

    QByteArray oneOf(std::initializer_list<QByteArray> options) {
        return *(options.begin() + pick(int(options.size())));
    }
    int oneOfInt(std::initializer_list<int> options) { return *(options.begin() + pick(int(options.size()))); }

    std::mt19937 m_random;
};

}  // namespace

TEST(TerminalCorpus, EveryInputThatEverBrokeTheEngineReplaysSafely) {
    const QDir folder(QStringLiteral(MIRVEL_FIXTURES_DIR "/terminal-corpus"));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        replay(file.readAll(), name);
    }
}

TEST(TerminalCorpus, GrammarMadeSequencesWithResizesKeepTheCursorInsideTheGrid) {
    Grammar grammar(20240611);
    for (int run = 0; run < 3000; ++run) {
        TerminalEngine engine(1 + grammar.pick(12), 1 + grammar.pick(40), grammar.pick(3) * 20);
        const int steps = 1 + grammar.pick(12);
        // What the run did, for the failure message.
        QByteArray trail =
            " <engine " + QByteArray::number(engine.rows()) + "x" + QByteArray::number(engine.cols()) + ">";
        for (int step = 0; step < steps; ++step) {
            if (grammar.pick(4) == 0) {
                const int rows = 1 + grammar.pick(14);
                const int cols = 1 + grammar.pick(45);
                engine.resize(rows, cols);
                trail += " <resize " + QByteArray::number(rows) + "x" + QByteArray::number(cols) + ">";
            } else {
                QByteArray chunk;
                const int pieces = 1 + grammar.pick(6);
                for (int i = 0; i < pieces; ++i) chunk += grammar.piece();
                engine.write(chunk);
                trail += " <write " + chunk.toPercentEncoding(" ;[]?()#=<>$!\"'/") + ">";
            }
            ASSERT_TRUE(cursorInside(engine)) << "run " << run << " step " << step << trail.constData();
        }
        // Whatever the run left behind, a reset gives a working terminal (growing the screen may bring
        // lines back from the scrollback above the text).
        engine.write(
            "\x18\x1b"
            "c");
        engine.resize(4, 20);
        engine.write("end");
        ASSERT_EQ(engine.screenText().split('\n').last(), "end") << "run " << run << trail.constData();
        ASSERT_TRUE(cursorInside(engine)) << "run " << run << trail.constData();
    }
}
