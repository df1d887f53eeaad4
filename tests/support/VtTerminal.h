#pragma once

// The terminal's own parser, state machine and screen wired together as the engine wires them, with
// every report kept as text: for the tests of those units and the comparisons against libvterm.

#include "CobaltineKit/Terminal/TerminalScreen.h"
#include "CobaltineKit/Terminal/TerminalText.h"
#include "CobaltineKit/Terminal/VtInput.h"
#include "CobaltineKit/Terminal/VtParser.h"
#include "CobaltineKit/Terminal/VtState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

class VtTerminal final : public cobaltine::VtState::Events, public cobaltine::TerminalLines {
public:
    VtTerminal(int rows, int cols, int scrollbackLines = 100);

    void write(const QByteArray& bytes) { parser.feed(bytes.constData(), static_cast<std::size_t>(bytes.size())); }
    void resize(int rows, int cols) { state.resize(rows, cols); }

    QString screenText() const { return cobaltine::TerminalText::screen(*this); }
    QString text(cobaltine::TerminalPoint from, cobaltine::TerminalPoint to) const {
        return cobaltine::TerminalText::inRange(*this, from, to);
    }
    // The text of a cell (its cluster resolved).
    QString cellText(int row, int col) const;
    cobaltine::TerminalCell cell(int row, int col) const { return screen.row(row)[col]; }

    // VtState::Events: everything reported, in order ("reply:<hex>", "bell", "title:…", "osc<code>:…", "status").
    void reply(const QByteArray& bytes) override;
    void bell() override { events << "bell"; }
    void titleChanged(const QString& title) override { events << "title:" + title; }
    void oscSequence(int code, const QByteArray& payload) override;
    void programStatusesChanged() override { events << "status"; }
    QStringList repliesOnly() const { return events.filter("reply:"); }
    // Everything a reader can see: every line with its cells, wraps, the cursor, modes and reports; for
    // comparing two runs of the same bytes.
    QString snapshot() const;
    // The cursor and the saved cursors lie inside the grid (they always must).
    bool cursorInside() const;

    // TerminalLines.
    int scrollbackCount() const override { return static_cast<int>(screen.scrollback().size()); }
    int rows() const override { return screen.rows(); }
    std::vector<cobaltine::TerminalCell> lineCells(int line) const override { return screen.lineCells(line); }
    bool isLineWrapped(int line) const override { return screen.isLineWrapped(line); }
    std::u32string cellText(const cobaltine::TerminalCell& c) const override { return screen.clusters().text(c); }

    cobaltine::TerminalScreen screen;
    cobaltine::VtState state;
    cobaltine::VtParser parser;
    cobaltine::VtInput input;
    QStringList events;
};

}  // namespace testsupport
