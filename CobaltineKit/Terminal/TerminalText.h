#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

namespace cobaltine {

// A stretch of text that find matched, which the view highlights.
struct TerminalMatch {
    TerminalPoint start;  // first cell
    TerminalPoint end;    // last cell (inclusive)
    bool operator==(const TerminalMatch&) const = default;
};

// The lines text is read from: scrollback lines -scrollbackCount() … -1, then screen rows 0 … rows()-1,
// every line as wide as the terminal.
class TerminalLines {
public:
    virtual ~TerminalLines() = default;
    virtual int scrollbackCount() const = 0;
    virtual int rows() const = 0;
    virtual std::vector<TerminalCell> lineCells(int line) const = 0;
    virtual bool isLineWrapped(int line) const = 0;  // the line continues the one above it
    virtual std::u32string cellText(const TerminalCell& cell) const = 0;
};

// Text out of a terminal's lines: a selected range, the screen, and the matches of find. TerminalEngine
// answers these for its view, on the main thread.
namespace TerminalText {

// Cells from `start` to `end` inclusive (in reading order); wide characters once; a wrapped line joins
// the next without a line break; trailing blanks of each line dropped.
QString inRange(const TerminalLines& lines, TerminalPoint start, TerminalPoint end);
// The screen's rows, trailing blanks and empty rows at the bottom dropped.
QString screen(const TerminalLines& lines);
// Matches over scrollback and screen, oldest first; a match may run across wrapped rows.
QList<TerminalMatch> search(const TerminalLines& lines, const QString& needle, bool caseInsensitive);

}  // namespace TerminalText

}  // namespace cobaltine
