// The terminal's own parser and state machine against libvterm 0.1.4 (the previous engine: libvterm's
// parser and state layer behind the same screen model), on generated output and on recorded sessions.
// Compared after every write: the text, attributes and colours of every cell, the cursor, the title
// and the replies.
//
// Left out of the generated output, because libvterm is wrong there or the two differ on purpose:
// - REP, DECRQSS, more than 16 parameters: libvterm 0.1.4 loops, crashes or writes out of bounds;
// - a combining mark after an escape sequence or at the start of a write: libvterm puts it in a cell of
//   its own (the same text must not depend on where writes split);
// - CUU, CUD, CUF, CUB, CNL, CPL and VPR while margins are set: they stop at the margins (DEC, xterm);
//   libvterm moves past them;
// - ICH and DCH while margins are set: they work outside the top and bottom margins (xterm); libvterm
//   ignores them there;
// - IL and DL move the cursor to the left margin (DEC, xterm), so the output addresses the column
//   right after them;
// - saving and restoring the cursor on the alternate screen, and entering it twice: each screen has
//   its own saved cursor (xterm); libvterm has one;
// - CSI s and CSI u without left and right margins save and restore the cursor (SCOSC, SCORC); libvterm
//   takes CSI s as DECSLRM and homes the cursor;
// - restoring a cursor saved before a resize: it was moved inside the new grid; libvterm keeps it where
//   it was, even outside the grid (its heap fault);
// - RIS ends an OSC 8 link; the previous engine kept it; RIS on the alternate screen returns to the
//   main one; libvterm goes on drawing into the alternate buffer;
// - DECRC and leaving the alternate screen restore the character sets, the shift state and origin mode
//   saved with the cursor; libvterm keeps the current ones, so the output designates the sets again
//   after a restore and restores only while origin mode is as it was saved;
// - a cursor restored outside the margins with origin mode on stays there (xterm); libvterm pulls it
//   inside the margins at the next control sequence, whatever that is;
// - a cursor saved with a wrap pending: the wrap is restored with it (DEC); libvterm drops it;
// - wide characters while autowrap is off (libvterm wraps them anyway) or in insert mode (libvterm makes
//   room for one cell only);
// - grids one column wide: libvterm keeps a wrap pending through CR and BS there, and drops wide
//   characters (shown narrow here);
// - ICH and DCH on the second half of a wide character take both halves (xterm); libvterm keeps the
//   first, so they come at the start of a line;
// - ICH and DCH with a wrap pending end it (xterm); libvterm keeps it, and so it does through a line
//   feed, an index or a reverse index that scrolls (the next character then scrolls again), and through DECAWM turned off (the next
//   character still wraps); the previous engine drops it in some resizes; DECRC to the cell the cursor is on keeps it
//   in libvterm (a restore brings back the saved flag): the output steps right first;
// - the colours of the 256-colour cube and grey ramp (OSC 4 answers for 16 … 255): these are xterm's
//   values here; libvterm 0.1.4 has a ramp of its own;
// - margins after a resize: they end (xterm); libvterm keeps them, so the output resets them after one;
// - invalid DECSTBM margins: a VT ignores them; libvterm resets the margins and homes the cursor;
// - DECRC with nothing saved: the cursor goes home with the default rendition; libvterm restores a
//   black foreground;
// - SGR 6 (rapid blink), which libvterm ignores;
// - CPR in origin mode reports the row within the margins (DEC, xterm); libvterm reports the screen row;
// - DEC graphics: ASCII after other text in the same write (libvterm leaves it untranslated), and 'y'
//   and 'z', which libvterm draws as the slanted signs U+2A7D and U+2A7E instead of U+2264 and U+2265,
//   and '_', a blank in DEC graphics that libvterm leaves as it is; and once a character set was
//   designated, libvterm puts a combining mark after ASCII in the last column on the next line.
// Where a wide character ends at the last column, libvterm reports the cursor on its first cell,
// this engine on its last (as xterm); the comparison allows for that, and the output steps right (CUF)
// after a wide character before anything else that moves or reads the cursor, which puts both on the
// last cell.
#include "CobaltineKit/Pty/PTYProcess.h"
#include "support/legacy/LibvtermEngine.h"
#include "CobaltineKit/Terminal/TerminalWidth.h"

#include "support/Files.h"
#include "support/PtyRecording.h"
#include "support/VtGrammar.h"
#include "support/VtTerminal.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

#include <vterm.h>

using namespace cobaltine;
using testsupport::VtGrammar;
using testsupport::VtStep;
using testsupport::VtTerminal;

namespace {

// Attributes libvterm 0.1.4 knows.
constexpr uint16_t kCompared = TerminalCell::bold | TerminalCell::underlineMask | TerminalCell::italic |
                               TerminalCell::blink | TerminalCell::reverse | TerminalCell::strike | TerminalCell::wide |
                               TerminalCell::wideTail;

// libvterm's width of a code point, measured: how far it moves the cursor after an 'a'.
int libvtermWidth(char32_t cp) {
    VTerm* vt = vterm_new(1, 10);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    vterm_state_reset(state, 1);
    QByteArray bytes = "a";
    bytes += QString::fromUcs4(&cp, 1).toUtf8();
    vterm_input_write(vt, bytes.constData(), static_cast<size_t>(bytes.size()));
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    vterm_free(vt);
    return pos.col - 1;
}

// The characters of the text runs: a spread of scripts, symbols, CJK, emoji and combining marks,
// kept where libvterm's width table and this one agree.
void chooseCharacters() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0xA1, 0xFF},       {0x100, 0x17F},     {0x391, 0x3C9},   {0x410, 0x44F},   {0x2190, 0x21FF}, {0x2200, 0x22FF},
        {0x2500, 0x257F},   {0x2600, 0x26FF},   {0x3041, 0x3096}, {0x4E00, 0x4E80}, {0xAC00, 0xAC60}, {0xFF01, 0xFF5E},
        {0x1F300, 0x1F320}, {0x1F600, 0x1F64F}, {0x300, 0x36F},   {0x1AB0, 0x1ABE}, {0x20D0, 0x20F0},
    };
    std::vector<char32_t> narrow, wide, marks;
    for (const auto& [first, last] : ranges) {
        for (char32_t cp = first; cp <= last; ++cp) {
            const int ours = TerminalWidth::of(cp);
            if (libvtermWidth(cp) != ours) continue;
            (ours == 0 ? marks : ours == 1 ? narrow : wide).push_back(cp);
        }
    }
    VtGrammar::setCharacters(narrow, wide, marks);
}

QString colorText(const TerminalColor& c) {
    return QStringLiteral("%1:%2,%3,%4").arg(c.kind).arg(c.r).arg(c.g).arg(c.b);
}

// The first difference between the two screens, or nothing.
QString difference(const LibvtermEngine& oracle, const VtTerminal& ours, const QStringList& oracleReplies) {
    if (oracle.rows() != ours.rows() || oracle.cols() != ours.screen.cols()) return "size";
    for (int r = 0; r < oracle.rows(); ++r) {
        const TerminalCell* expected = oracle.rowCells(r);
        for (int c = 0; c < oracle.cols(); ++c) {
            const TerminalCell& a = expected[c];
            const TerminalCell b = ours.cell(r, c);
            const auto where = [&] { return QStringLiteral(" at %1,%2: ").arg(r).arg(c); };
            // Single code points compare as they are (a blank and a space alike); clusters by their text.
            const auto plain = [](char32_t ch) { return ch == U' ' ? char32_t(0) : ch; };
            if (((a.ch | b.ch) & TerminalCell::clusterBit) ? oracle.cellText(a) != ours.screen.clusters().text(b)
                                                           : plain(a.ch) != plain(b.ch)) {
                const std::u32string ta = oracle.cellText(a);
                const std::u32string tb = ours.screen.clusters().text(b);
                return "text" + where() + QString::fromUcs4(ta.data(), ta.size()) + " vs " +
                       QString::fromUcs4(tb.data(), tb.size());
            }
            if ((a.attrs & kCompared) != (b.attrs & kCompared))
                return "attrs" + where() + QString::number(a.attrs & kCompared) + " vs " +
                       QString::number(b.attrs & kCompared);
            if (a.fg != b.fg) return "fg" + where() + colorText(a.fg) + " vs " + colorText(b.fg);
            if (a.bg != b.bg) return "bg" + where() + colorText(a.bg) + " vs " + colorText(b.bg);
            if ((a.link || b.link) && oracle.linkUri(a.link) != ours.state.linkUri(b.link)) return "link" + where();
        }
    }
    TerminalPoint cursor = ours.state.cursor();
    const TerminalCell under = ours.cell(cursor.line, cursor.col);
    const TerminalPoint firstHalf{cursor.line, cursor.col - 1};
    if (ours.state.wrapPending() && (under.attrs & TerminalCell::wideTail) && oracle.cursor() == firstHalf)
        cursor = firstHalf;
    if (oracle.cursor() != cursor)
        return QStringLiteral("cursor %1,%2 vs %3,%4")
            .arg(oracle.cursor().line)
            .arg(oracle.cursor().col)
            .arg(cursor.line)
            .arg(cursor.col);
    if (oracle.title() != ours.state.title()) return "title " + oracle.title() + " vs " + ours.state.title();
    if (oracleReplies != ours.repliesOnly())
        return "replies " + oracleReplies.join(' ') + " vs " + ours.repliesOnly().join(' ');
    return {};
}

QString describeCase(const std::vector<VtStep>& steps, std::size_t upTo) {
    QString out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i == upTo + 1) out += " then ";
        if (steps[i].resize)
            out += QStringLiteral("[resize %1x%2]").arg(steps[i].rows).arg(steps[i].cols);
        else
            out += "[" + QString::fromLatin1(steps[i].bytes.toPercentEncoding(";?")) + "]";
    }
    return out;
}

// Runs `cases` generated cases; returns the first failure, described, or nothing.
QString runCases(uint32_t seed, int cases, int rows, int cols) {
    chooseCharacters();
    VtGrammar grammar(seed, {rows, cols, 10, 60, true, true});
    for (int n = 0; n < cases; ++n) {
        const std::vector<VtStep> steps = grammar.makeCase();
        LibvtermEngine oracle(rows, cols, 0);
        QStringList oracleReplies;
        QObject::connect(&oracle, &LibvtermEngine::reply, [&](const QByteArray& bytes) {
            oracleReplies << "reply:" + QString::fromLatin1(bytes.toPercentEncoding());
        });
        VtTerminal ours(rows, cols, 0);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].resize) {
                oracle.resize(steps[i].rows, steps[i].cols);
                ours.resize(steps[i].rows, steps[i].cols);
            } else {
                oracle.write(steps[i].bytes);
                ours.write(steps[i].bytes);
            }
            const QString diff = difference(oracle, ours, oracleReplies);
            if (!diff.isEmpty())
                return QStringLiteral("case %1 step %2: %3\n%4\n--- libvterm:\n%5\n--- ours:\n%6")
                    .arg(n)
                    .arg(i)
                    .arg(diff, describeCase(steps, i), oracle.screenText(), ours.screenText());
        }
    }
    return {};
}

// Under the sanitizers a case costs about twenty times as much: a tenth of the cases keeps the run within
// its time limit, and the optimised build runs them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCaseDivisor = 10;
#else
constexpr int kCaseDivisor = 1;
#endif

int casesFromEnvironment(int fallback) {
    const int n = qEnvironmentVariableIntValue("MIRVEL_DIFFERENTIAL_CASES");
    return n > 0 ? n : fallback;
}

}  // namespace

TEST(VtDifferential, GeneratedOutputOnSmallGridsGivesLibvtermsScreens) {
    const QString failure = runCases(2025, casesFromEnvironment(100000 / kCaseDivisor), 10, 30);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(VtDifferential, GeneratedOutputOnALargeGridGivesLibvtermsScreens) {
    const QString failure = runCases(4025, casesFromEnvironment(1000 / kCaseDivisor), 40, 120);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

namespace {

// A program run in a real pseudo-terminal of 120 x 40, its output kept in the pieces it came in.
struct Session {
    const char* name;
    QString program;
    QStringList arguments;
    // Keys to send, each once the output so far holds its text.
    std::vector<std::pair<QByteArray, QByteArray>> keys;
};

std::vector<QByteArray> record(const Session& session, const QString& folder) {
    std::mutex lock;
    std::vector<QByteArray> chunks;
    QByteArray all;
    std::atomic<bool> exited{false};
    LaunchSpec spec;
    spec.executable = QStandardPaths::findExecutable(session.program);
    spec.arguments = session.arguments;
    spec.environment = {{"TERM", "xterm-256color"}, {"HOME", folder},   {"LANG", "C.UTF-8"},
                        {"PATH", "/usr/bin:/bin"},  {"COLUMNS", "120"}, {"LINES", "40"}};
    spec.cwd = folder;
    auto child = PTYProcess::spawn(
        spec, PTYSize{120, 40},
        [&](QByteArrayView chunk) {
            const std::lock_guard guard(lock);
            chunks.emplace_back(chunk.data(), chunk.size());
            all.append(chunk.data(), chunk.size());
        },
        [&](int) { exited = true; });
    const auto seen = [&](const QByteArray& text) {
        const std::lock_guard guard(lock);
        return all.contains(text);
    };
    for (const auto& [waitFor, keys] : session.keys) {
        EXPECT_TRUE(testsupport::pollUntil([&] { return seen(waitFor); }))
            << session.name << " " << waitFor.constData();
        child->write(keys);
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return exited.load(); }, std::chrono::seconds(20))) << session.name;
    if (!exited) child->kill9();
    testsupport::pollUntil([&] { return exited.load(); });
    const std::lock_guard guard(lock);
    return chunks;
}

}  // namespace

TEST(VtDifferential, RecordedSessionsOfFullScreenProgramsGiveLibvtermsScreens) {
    QTemporaryDir folder;
    QByteArray lines;
    for (int i = 1; i <= 300; ++i)
        lines += "line " + QByteArray::number(i) + " \xe6\xbc\xa2\xe5\xad\x97 caf\xc3\xa9 \xf0\x9f\x98\x80\n";
    testsupport::writeBytes(folder.filePath("lines.txt"), lines);
    const Session sessions[] = {
        {"vim",
         "vim",
         {"-u", "NONE", "-i", "NONE", "-N", "-c", "syntax on", "lines.txt"},
         {{"lines.txt", "50Gdd"}, {"line 51", "\x06\x06"}, {"line 1", ":q!\r"}}},
        {"less", "less", {"lines.txt"}, {{"line 39", " "}, {"line 77", "G"}, {"line 300", "q"}}},
        {"top", "top", {"-d", "0.2", "-n", "4"}, {}},
        {"htop", "htop", {"-d", "2"}, {{"Quit", "\x1b[B\x1b[B"}, {"Quit", "q"}}},
    };
    for (const Session& session : sessions) {
        if (QStandardPaths::findExecutable(session.program).isEmpty()) {
            ADD_FAILURE() << session.name << " is not installed (scripts/setup.sh installs it)";
            continue;
        }
        const std::vector<QByteArray> chunks = record(session, folder.path());
        ASSERT_FALSE(chunks.empty()) << session.name;
        if (const QString kept = testsupport::recordingFolder(); !kept.isEmpty())
            testsupport::saveRecording(kept + "/" + session.name, chunks);
        LibvtermEngine oracle(40, 120, 0);
        QStringList oracleReplies;
        QObject::connect(&oracle, &LibvtermEngine::reply, [&](const QByteArray& bytes) {
            oracleReplies << "reply:" + QString::fromLatin1(bytes.toPercentEncoding());
        });
        VtTerminal ours(40, 120, 0);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            oracle.write(chunks[i]);
            ours.write(chunks[i]);
            const QString diff = difference(oracle, ours, oracleReplies);
            ASSERT_TRUE(diff.isEmpty()) << session.name << " chunk " << i << ": " << diff.toStdString() << "\n"
                                        << QString::fromLatin1(chunks[i].toPercentEncoding(" ;[]?")).toStdString()
                                        << "\n--- libvterm:\n"
                                        << oracle.screenText().toStdString() << "\n--- ours:\n"
                                        << ours.screenText().toStdString();
        }
    }
}

namespace {

// Queries the recorded programs make that libvterm 0.1.4 cannot answer: those answers are left out of the
// comparison (its own "not recognised" among them).
struct UnknownQuery {
    const char* answer;  // the start of the answer, percent-encoded
    const char* reason;
};
const UnknownQuery kUnknownToLibvterm[] = {
    {"%1BP%3E%7C", "XTVERSION (CSI > 0 q), the terminal's name and version: libvterm does not answer"},
    {"%1B%5B%3F2026%3B", "DECRQM for synchronized output (2026): libvterm does not know the mode"},
    {"%1B%5B8%3B0%24y", "DECRQM for ANSI mode 8: a VT answers \"not recognised\"; libvterm stays silent"},
};

}  // namespace

// Sessions recorded once from the real programs in a 120 x 40 pseudo-terminal (tests/fixtures/vt-sessions:
// Claude Code's and Codex's start screens and a turn against the fake model service, by the
// VtSessionsRealAgents test; vim, less, top and htop by the test above), replayed in the pieces they
// came in: after every piece both engines show the same screen.
TEST(VtDifferential, ReplayedSessionsOfAgentsAndFullScreenProgramsGiveLibvtermsScreens) {
    const QDir folder(QStringLiteral(MIRVEL_FIXTURES_DIR "/vt-sessions"));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (const char* expected : {"claude-start-and-turn", "codex-start-and-turn", "vim", "less", "top", "htop"})
        EXPECT_TRUE(names.contains(expected)) << expected << " is not recorded";
    for (const QString& name : names) {
        const std::vector<QByteArray> chunks = testsupport::loadRecording(folder.filePath(name));
        ASSERT_FALSE(chunks.empty()) << name.toStdString() << " is not a recording";
        LibvtermEngine oracle(40, 120, 0);
        QStringList oracleReplies;
        QObject::connect(&oracle, &LibvtermEngine::reply, [&](const QByteArray& bytes) {
            oracleReplies << "reply:" + QString::fromLatin1(bytes.toPercentEncoding());
        });
        VtTerminal ours(40, 120, 0);
        const auto unknownToLibvterm = [](const QString& event) {
            for (const UnknownQuery& query : kUnknownToLibvterm)
                if (event.startsWith(QLatin1String("reply:") + query.answer)) return true;
            return false;
        };
        QByteArray all;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            all += chunks[i];
            oracle.write(chunks[i]);
            ours.write(chunks[i]);
            ours.events.removeIf(unknownToLibvterm);
            oracleReplies.removeIf(unknownToLibvterm);
            const QString diff = difference(oracle, ours, oracleReplies);
            ASSERT_TRUE(diff.isEmpty()) << name.toStdString() << " read " << i << ": " << diff.toStdString() << "\n"
                                        << QString::fromLatin1(chunks[i].toPercentEncoding(" ;[]?")).toStdString()
                                        << "\n--- libvterm:\n"
                                        << oracle.screenText().toStdString() << "\n--- ours:\n"
                                        << ours.screenText().toStdString();
        }
        EXPECT_TRUE(ours.cursorInside()) << name.toStdString();
        // The same bytes in one write give the same screen.
        VtTerminal whole(40, 120, 0);
        whole.write(all);
        whole.events.removeIf(unknownToLibvterm);
        EXPECT_EQ(whole.snapshot(), ours.snapshot()) << name.toStdString();
    }
}
