#include "support/legacy/LibvtermEngine.h"

#include <algorithm>

// OSC and the other answers the terminal gives the program, its look, and the encoding of keys and mouse.

namespace cobaltine {

namespace {

constexpr std::size_t kMaxLinks = 65535;
constexpr qsizetype kMaxLinkBytes = 8192;

VTermColor toVTerm(TerminalRgb rgb) {
    VTermColor color;
    vterm_color_rgb(&color, static_cast<uint8_t>(terminalRed(rgb)), static_cast<uint8_t>(terminalGreen(rgb)),
                    static_cast<uint8_t>(terminalBlue(rgb)));
    return color;
}

QByteArray colorSpec(TerminalRgb rgb) {
    return QByteArray("rgb:") + QByteArray::number(terminalRed(rgb) * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(terminalGreen(rgb) * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(terminalBlue(rgb) * 257, 16).rightJustified(4, '0');
}

}  // namespace

// ---- OSC, replies and the look ----

void LibvtermEngine::handleOsc(const QByteArray& payload, bool bel) {
    qsizetype i = 0;
    int code = 0;
    while (i < payload.size() && i < 6 && payload[i] >= '0' && payload[i] <= '9')
        code = code * 10 + (payload[i++] - '0');
    if (i == 0 || (i < payload.size() && payload[i] != ';')) return;
    const QByteArray rest = i < payload.size() ? payload.mid(i + 1) : QByteArray();
    Q_EMIT oscSequence(code, rest);

    switch (code) {
    case 0:
    case 2: {
        const QString title = QString::fromUtf8(rest);
        if (title != m_title) {
            m_title = title;
            Q_EMIT titleChanged(title);
        }
        break;
    }
    case 4: {
        const QList<QByteArray> parts = rest.split(';');
        for (qsizetype p = 0; p + 1 < parts.size(); p += 2) {
            bool ok = false;
            const int index = parts[p].toInt(&ok);
            if (ok && index >= 0 && index < 256 && parts[p + 1] == "?")
                answerColorQuery(4, QByteArray::number(index), bel);
        }
        break;
    }
    case 10:
    case 11:
    case 12: {
        const QList<QByteArray> parts = rest.split(';');
        for (qsizetype p = 0; p < parts.size() && code + p <= 12; ++p)
            if (parts[p] == "?") answerColorQuery(code + static_cast<int>(p), {}, bel);
        break;
    }
    case 8: {
        const qsizetype semi = rest.indexOf(';');
        if (semi < 0) break;
        const QByteArray uri = rest.mid(semi + 1);
        if (uri.isEmpty() || uri.size() > kMaxLinkBytes) {
            m_pen.link = 0;
            break;
        }
        const std::string key = uri.toStdString();
        const auto found = m_linkIndex.find(key);
        if (found != m_linkIndex.end()) {
            m_pen.link = found->second;
        } else if (m_links.size() < kMaxLinks) {
            m_links.push_back(QString::fromUtf8(uri));
            m_pen.link = static_cast<uint16_t>(m_links.size());
            m_linkIndex.emplace(key, m_pen.link);
        } else {
            m_pen.link = 0;
        }
        break;
    }
    case 7501:
        // The probe: a program that gets its echo (before the answer to what it asks next) sends reports.
        if (rest == "?")
            Q_EMIT reply(QByteArrayLiteral("\x1b]7501;?\x1b\\"));
        else if (m_statuses.apply(rest))
            Q_EMIT programStatusesChanged(m_statuses.records());
        break;
    default: break;
    }
}

void LibvtermEngine::answerColorQuery(int code, const QByteArray& index, bool bel) {
    TerminalRgb rgb = 0;
    if (code == 4)
        rgb = m_colorTable[static_cast<std::size_t>(index.toInt())];
    else if (code == 10)
        rgb = m_palette.foreground;
    else if (code == 11)
        rgb = m_palette.background;
    else
        rgb = m_palette.cursor;
    QByteArray answer = "\x1b]" + QByteArray::number(code) + ';';
    if (code == 4) answer += index + ';';
    answer += colorSpec(rgb);
    answer += bel ? QByteArray("\x07") : QByteArray("\x1b\\");
    Q_EMIT reply(answer);
}

// libvterm 0.1.4 restores a saved cursor as it was saved, also when a resize has since made the grid
// smaller, and then writes line attributes and text outside its tables. The cursor goes back into the
// grid before anything else is parsed.
void LibvtermEngine::keepCursorInGrid() {
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row >= 0 && pos.row < m_rows && pos.col >= 0 && pos.col < m_cols) {
        // A CSI that restored it (CSI u, CSI ? 1048 l) is clamped by libvterm after the move was
        // reported, and that clamp is never reported: the engine's cursor follows here.
        if (pos.row != m_cursor.line || pos.col != m_cursor.col)
            onMoveCursor(pos, VTermPos{m_cursor.line, m_cursor.col}, m_cursorVisible ? 1 : 0, this);
        return;
    }
    const int row = std::clamp(pos.row, 0, m_rows - 1);
    const int col = std::clamp(pos.col, 0, m_cols - 1);
    const QByteArray move = "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(col + 1) + 'H';
    vterm_input_write(m_vt, move.constData(), static_cast<std::size_t>(move.size()));
}

void LibvtermEngine::handlePrivateCsi(char finalByte, const QByteArray& params) {
    const QList<QByteArray> parts = params.split(';');
    // Leaving the alternate screen (1049) or restoring the cursor alone (1048) puts the saved cursor back.
    if (finalByte == 'l') keepCursorInGrid();
    if (finalByte == 'h' || finalByte == 'l') {
        for (const QByteArray& part : parts)
            if (part == "2031")
                m_colorSchemeReports = finalByte == 'h';
            else if (part == "69")
                m_leftRightMargins = finalByte == 'h';
    } else if (finalByte == 'n' && params == "996") {
        sendColorScheme();
    }
}

void LibvtermEngine::sendColorScheme() {
    Q_EMIT reply(m_palette.dark ? QByteArray("\x1b[?997;1n") : QByteArray("\x1b[?997;2n"));
}

void LibvtermEngine::setPalette(const TerminalColors& palette) {
    if (palette == m_palette) return;
    const bool schemeChanged = palette.dark != m_palette.dark;
    m_palette = palette;
    applyPaletteToState();
    damageRows(0, m_rows - 1);
    m_sliceChanged = false;
    Q_EMIT damaged();
    if (schemeChanged && m_colorSchemeReports) sendColorScheme();
}

void LibvtermEngine::applyPaletteToState() {
    const VTermColor fg = toVTerm(m_palette.foreground);
    const VTermColor bg = toVTerm(m_palette.background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor color = toVTerm(m_palette.ansi[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(m_state, i, &color);
    }
    for (int i = 0; i < 256; ++i) {
        VTermColor color;
        vterm_state_get_palette_color(m_state, i, &color);
        vterm_state_convert_color_to_rgb(m_state, &color);
        m_colorTable[static_cast<std::size_t>(i)] = terminalRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
    }
}

TerminalRgb LibvtermEngine::resolve(TerminalColor color, bool foreground) const {
    switch (color.kind) {
    case TerminalColor::indexedKind: return m_colorTable[color.r];
    case TerminalColor::rgbKind: return terminalRgb(color.r, color.g, color.b);
    default: return foreground ? m_palette.foreground : m_palette.background;
    }
}

void LibvtermEngine::setCursorStyle(TerminalCursorShape shape, bool blink) {
    VTermValue value{};
    value.number = shape == TerminalCursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                   : shape == TerminalCursorShape::bar     ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                           : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORSHAPE, &value);
    value.boolean = blink;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORBLINK, &value);
}

QString LibvtermEngine::linkUri(uint16_t link) const {
    if (link == 0 || link > m_links.size()) return {};
    return m_links[link - 1u];
}

// ---- keyboard and mouse ----

QByteArray LibvtermEngine::captureOutput(const std::function<void()>& action) {
    QByteArray out;
    m_capture = &out;
    action();
    m_capture = nullptr;
    return out;
}

// libvterm writes Return, keypad Enter, Backspace, Escape and Tab with Shift or Control, and Control
// with a few characters, as CSI u sequences, which only programs that asked for enhanced keyboard
// reporting understand. That mode is never on, so these keys send the bytes terminals always sent;
// Alt (as Meta) puts ESC in front.
QByteArray LibvtermEngine::encodeKey(VTermKey key, VTermModifier mod) {
    const QByteArray meta = (mod & VTERM_MOD_ALT) ? QByteArray("\x1b") : QByteArray();
    const bool control = mod & VTERM_MOD_CTRL;
    const auto plain = [this](VTermKey k) {
        return captureOutput([&] { vterm_keyboard_key(m_vt, k, VTERM_MOD_NONE); });
    };
    switch (key) {
    case VTERM_KEY_ENTER: return meta + plain(VTERM_KEY_ENTER);  // CR, or CR LF in new-line mode
    case VTERM_KEY_KP_ENTER: {
        // libvterm sends LF for it; it is Enter (CR), and ESC O M only in application keypad mode.
        const QByteArray keypad = plain(VTERM_KEY_KP_ENTER);
        if (keypad != "\n" && !(mod & (VTERM_MOD_CTRL | VTERM_MOD_SHIFT))) return meta + keypad;
        return meta + plain(VTERM_KEY_ENTER);
    }
    case VTERM_KEY_BACKSPACE: return meta + (control ? QByteArray("\x08") : QByteArray("\x7f"));
    case VTERM_KEY_ESCAPE: return meta + QByteArray("\x1b");
    case VTERM_KEY_TAB:
        if (mod & VTERM_MOD_SHIFT) break;  // back-tab, CSI Z
        return meta + QByteArray("\t");
    default: break;
    }
    return captureOutput([&] { vterm_keyboard_key(m_vt, key, mod); });
}

QByteArray LibvtermEngine::encodeChar(uint32_t codePoint, VTermModifier mod) {
    if (codePoint < 0x80 && ((mod & VTERM_MOD_CTRL) || (codePoint == ' ' && (mod & VTERM_MOD_SHIFT)))) {
        const QByteArray meta = (mod & VTERM_MOD_ALT) ? QByteArray("\x1b") : QByteArray();
        if (!(mod & VTERM_MOD_CTRL)) return meta + ' ';
        char c = static_cast<char>(codePoint);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_') || c == ' ') return meta + char(c & 0x1f);
        if (c == '?' || c == '8') return meta + '\x7f';
        if (c == '/') return meta + '\x1f';
        if (c >= '3' && c <= '7') return meta + char(0x1b + (c - '3'));  // ESC, FS, GS, RS, US
        if (c == '2') return meta + QByteArray(1, '\0');
        return meta + c;  // nothing else has a control form
    }
    return captureOutput([&] { vterm_keyboard_unichar(m_vt, codePoint, mod); });
}

QByteArray LibvtermEngine::encodePaste(const QByteArray& text) {
    // The end marker inside pasted text would end the paste early and turn the rest into keys.
    QByteArray body = text;
    body.replace("\x1b[201~", "");
    const QByteArray start = captureOutput([&] { vterm_keyboard_start_paste(m_vt); });
    const QByteArray end = captureOutput([&] { vterm_keyboard_end_paste(m_vt); });
    return start + body + end;
}

QByteArray LibvtermEngine::encodeMouseMove(int row, int col, VTermModifier mod) {
    if (m_mouseMode == VTERM_PROP_MOUSE_NONE) return {};
    return captureOutput(
        [&] { vterm_mouse_move(m_vt, std::clamp(row, 0, m_rows - 1), std::clamp(col, 0, m_cols - 1), mod); });
}

QByteArray LibvtermEngine::encodeMouseButton(int button, bool pressed, VTermModifier mod) {
    if (m_mouseMode == VTERM_PROP_MOUSE_NONE) return {};
    return captureOutput([&] { vterm_mouse_button(m_vt, button, pressed, mod); });
}

QByteArray LibvtermEngine::encodeFocus(bool focused) {
    return captureOutput([&] {
        if (focused)
            vterm_state_focus_in(m_state);
        else
            vterm_state_focus_out(m_state);
    });
}

}  // namespace cobaltine
