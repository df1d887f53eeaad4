/*
 * Turns rows of terminal cells into plain text for a selection, for the whole screen and for find.
 * All three read lines through TerminalLines, skip the second half of a wide character and write a
 * space for a cell without text, so blanks inside a line keep their place. Selection and find join
 * wrapped lines, while the screen text keeps rows apart. Find also keeps a cell position beside
 * the text, to turn string offsets back into cells.
 */
#include "CobaltineKit/Terminal/TerminalText.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace cobaltine::TerminalText {

namespace {

void appendCell(QString& out, const std::u32string& text) {
    if (text.empty())
        out.append(QLatin1Char(' '));
    else
        out.append(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
}

QString trimmedRight(QString text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' ')) --n;
    text.truncate(n);
    return text;
}

// Logical lines for search: text, and the cell each UTF-16 unit came from.
using LogicalLine = std::pair<QString, std::vector<TerminalPoint>>;

std::vector<LogicalLine> logicalLines(const TerminalLines& lines) {
    std::vector<LogicalLine> out;
    for (int line = -lines.scrollbackCount(); line < lines.rows(); ++line) {
        // The topmost line starts an entry even when it is marked as wrapped, since there is no
        // entry above it to join.
        if (out.empty() || !lines.isLineWrapped(line)) out.emplace_back();
        auto& [text, points] = out.back();
        const std::vector<TerminalCell> cells = lines.lineCells(line);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(c)];
            if (cell.attrs & TerminalCell::wideTail) continue;
            const qsizetype before = text.size();
            appendCell(text, lines.cellText(cell));
            const TerminalPoint point{line, c};
            // One cell can add several units, which then share its point: a character beyond
            // U+FFFF at column 3 adds two, both naming column 3. Text and points must stay equally
            // long, as search indexes one with offsets from the other.
            points.insert(points.end(), static_cast<std::size_t>(text.size() - before), point);
        }
    }
    return out;
}

}  // namespace

QString inRange(const TerminalLines& lines, TerminalPoint start, TerminalPoint end) {
    if (end.line < start.line || (end.line == start.line && end.col < start.col)) std::swap(start, end);
    const int first = std::max(start.line, -lines.scrollbackCount());
    const int last = std::min(end.line, lines.rows() - 1);
    QString out;
    for (int line = first; line <= last; ++line) {
        const std::vector<TerminalCell> cells = lines.lineCells(line);
        const int cols = static_cast<int>(cells.size());
        int from = line == start.line ? std::clamp(start.col, 0, cols - 1) : 0;
        const int to = line == end.line ? std::clamp(end.col, 0, cols - 1) : cols - 1;
        // A start on the second half of a wide character takes the whole character: with its
        // halves in columns 4 and 5, a start at 5 moves back to 4.
        if (from > 0 && (cells[static_cast<std::size_t>(from)].attrs & TerminalCell::wideTail)) --from;
        QString text;
        for (int c = from; c <= to; ++c) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(c)];
            if (cell.attrs & TerminalCell::wideTail) continue;
            appendCell(text, lines.cellText(cell));
        }
        // The wrap mark sits on the lower of two lines, so the next one is asked. A joined line
        // keeps its trailing blanks, which may separate two words.
        const bool joinsNext = line < last && lines.isLineWrapped(line + 1);
        out += joinsNext ? text : trimmedRight(text);
        if (line < last && !joinsNext) out += QLatin1Char('\n');
    }
    return out;
}

QString screen(const TerminalLines& lines) {
    QStringList rows;
    for (int r = 0; r < lines.rows(); ++r) {
        QString text;
        for (const TerminalCell& cell : lines.lineCells(r))
            if (!(cell.attrs & TerminalCell::wideTail)) appendCell(text, lines.cellText(cell));
        rows.append(trimmedRight(text));
    }
    while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows.join(QLatin1Char('\n'));
}

QList<TerminalMatch> search(const TerminalLines& lines, const QString& needle, bool caseInsensitive) {
    QList<TerminalMatch> matches;
    if (needle.isEmpty()) return matches;
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const auto& [text, points] : logicalLines(lines)) {
        // Going on one unit after the last hit finds overlapping matches too: "aa" in "aaa"
        // matches at 0 and at 1.
        for (qsizetype at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + 1, cs)) {
            const qsizetype lastUnit = at + needle.size() - 1;
            if (lastUnit >= static_cast<qsizetype>(points.size())) break;
            TerminalPoint endPoint = points[static_cast<std::size_t>(lastUnit)];
            // The last cell of a wide character covers its second column too.
            const std::vector<TerminalCell> cells = lines.lineCells(endPoint.line);
            if (cells[static_cast<std::size_t>(endPoint.col)].attrs & TerminalCell::wide) ++endPoint.col;
            matches.append({points[static_cast<std::size_t>(at)], endPoint});
        }
    }
    return matches;
}

}  // namespace cobaltine::TerminalText
