// libFuzzer target over the whole terminal engine. Each input is parsed
// whole and split in two at a point taken from the input; both engines must end with the same
// screen, scrollback and reports. Build and run: see fuzz/README.
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace cobaltine;

namespace {

// One engine together with a log of what it signals. Two runs are compared through state(), which
// turns grid, cursor, title and log into one string.
struct Run {
    // The signals are connected before any write, so nothing the input triggers is missed. The
    // handlers hold this, so a Run must stay where it was built.
    explicit Run(int rows, int cols) : engine(rows, cols, 30) {
        QObject::connect(&engine, &TerminalEngine::titleChanged, [this](const QString& t) { reports << "title:" + t; });
        QObject::connect(&engine, &TerminalEngine::bell, [this] { reports << "bell"; });
        QObject::connect(&engine, &TerminalEngine::reply,
                         [this](const QByteArray& b) { reports << "reply:" + QString::fromLatin1(b.toHex()); });
        // The payload can hold any bytes; hex keeps them distinct and printable in the log.
        QObject::connect(&engine, &TerminalEngine::oscSequence, [this](int code, const QByteArray& p) {
            reports << QString::number(code) + ":" + QString::fromLatin1(p.toHex());
        });
        QObject::connect(
            &engine, &TerminalEngine::programStatusesChanged,
            [this](const QList<ProgramStatusRecord>& list) { reports << "status:" + QString::number(list.size()); });
    }

    // Lines below zero are scrollback, the oldest first, and lines from 0 up are the screen.
    // Wrapped lines get a "w", so two grids with equal text but different wrapping still differ.
    QString state() const {
        QString out = engine.textInRange({-engine.scrollbackCount(), 0}, {engine.rows() - 1, engine.cols() - 1});
        for (int line = -engine.scrollbackCount(); line < engine.rows(); ++line) {
            for (const TerminalCell& cell : engine.lineCells(line))
                out += QString::number(cell.attrs) + QString::number(cell.fg.kind * 256 + cell.fg.r) +
                       QString::number(cell.bg.b) + ",";
            out += engine.isLineWrapped(line) ? "w\n" : "\n";
        }
        // The title goes in last: a "%1" inside it would otherwise be filled by a later arg call.
        out += QString("%1 %2 %3").arg(engine.cursor().line).arg(engine.cursor().col).arg(engine.title());
        return out + reports.join('|');
    }

    TerminalEngine engine;
    QStringList reports;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first three bytes choose the grid size and the split. An input of exactly three is still
    // run, with no text.
    if (size < 3) return 0;
    const int rows = 1 + data[0] % 10;
    const int cols = 1 + data[1] % 30;
    const uint8_t splitSeed = data[2];
    const char* bytes = reinterpret_cast<const char*>(data + 3);
    const std::size_t length = size - 3;
    // The product wraps at 32 bits, and the remainder lies between 0 and length, so either part
    // may be empty. Seed 2 with nine bytes gives 1013904226 % 10 = 6.
    const std::size_t split = length ? (splitSeed * 2654435761u) % (length + 1) : 0;

    Run whole(rows, cols);
    whole.engine.write(bytes, length);
    Run parts(rows, cols);
    parts.engine.write(bytes, split);
    parts.engine.write(bytes + split, length - split);
    // MIRVEL_FUZZ_CRASHES_ONLY=1 leaves out the comparison.
    static const bool compare = qEnvironmentVariableIntValue("MIRVEL_FUZZ_CRASHES_ONLY") == 0;
    // The log is part of the state, so the same reports in another order count as a difference
    // too.
    if (compare && whole.state() != parts.state()) {
        std::fprintf(stderr, "split at %zu differs:\n%s\n----\n%s\n", split, qPrintable(whole.state()),
                     qPrintable(parts.state()));
        std::abort();
    }

    // The rest of the surface must hold up on whatever the input left behind.
    whole.engine.search(QStringLiteral("a"), true);
    // The results are dropped: these calls only have to return without a fault.
    whole.engine.encodeKey(TerminalKey::up, shiftModifier);
    whole.engine.encodeMouse(TerminalMouseAction::press, TerminalMouseButton::left, 0, 0, noModifier);
    // Gives 1 to 12 rows and 1 to 22 columns; seed 100 makes 5 by 9. The same bytes are then
    // written again, on top of the resized content and whatever modes are left.
    whole.engine.resize(1 + splitSeed % 12, 1 + (splitSeed / 12) % 40);
    whole.engine.write(bytes, length);
    whole.engine.screenText();
    whole.engine.takeDamagedRows();
    return 0;
}
