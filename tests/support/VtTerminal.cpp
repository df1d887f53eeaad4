#include "support/VtTerminal.h"

namespace testsupport {

VtTerminal::VtTerminal(int rows, int cols, int scrollbackLines)
    : screen(rows, cols, scrollbackLines), state(screen, *this), parser(state), input(state.modes()) {}

QString VtTerminal::cellText(int row, int col) const {
    const std::u32string text = screen.clusters().text(screen.row(row)[col]);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

void VtTerminal::reply(const QByteArray& bytes) { events << "reply:" + QString::fromLatin1(bytes.toPercentEncoding()); }

void VtTerminal::oscSequence(int code, const QByteArray& payload) {
    events << QStringLiteral("osc%1:").arg(code) + QString::fromUtf8(payload);
}

}  // namespace testsupport
