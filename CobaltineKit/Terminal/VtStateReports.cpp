// VtState: graphic rendition, operating-system commands, and the reports a terminal owes a program.
#include "CobaltineKit/Terminal/VtState.h"

#include <QList>

#include <algorithm>

namespace cobaltine {

namespace {

// Channel levels of the 6×6×6 colour cube; setPalette picks one per channel with the base-6 digits
// of a cube entry's number.
constexpr int kCube[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// Each 8-bit channel becomes four hex digits by multiplying by 257, which repeats the byte: 0xAB
// gives "abab" and 0xFF gives "ffff". The padding matters for small values, where 5 comes out as
// "505" and must be sent as "0505".
QByteArray colorSpec(TerminalRgb rgb) {
    const auto channel = [](int value) { return QByteArray::number(value * 257, 16).rightJustified(4, '0'); };
    return "rgb:" + channel(terminalRed(rgb)) + '/' + channel(terminalGreen(rgb)) + '/' + channel(terminalBlue(rgb));
}

void setFlag(TerminalCell& pen, uint16_t flag, bool on) {
    pen.attrs = static_cast<uint16_t>(on ? (pen.attrs | flag) : (pen.attrs & ~flag));
}

// Turns a colour back into SGR parameters, with `base` 30 for foreground, 40 for background and 50
// for underline. Colours 0 to 7 use the short codes and 8 to 15 the bright ones: with base 30,
// colour 9 gives 30 + 60 + 9 - 8 = 91. Underline has no short codes, so it goes out in the long
// form, 58;5;n. Callers must leave out default colours first, because whatever is not indexed is
// written as RGB.
QByteArray colorParams(const TerminalColor& color, int base) {
    if (color.kind == TerminalColor::indexedKind) {
        if (color.r < 8 && base != 50) return QByteArray::number(base + color.r);
        if (color.r < 16 && base != 50) return QByteArray::number(base + 60 + color.r - 8);
        return QByteArray::number(base + 8) + ";5;" + QByteArray::number(color.r);
    }
    return QByteArray::number(base + 8) + ";2;" + QByteArray::number(color.r) + ';' + QByteArray::number(color.g) +
           ';' + QByteArray::number(color.b);
}

}  // namespace

// ---- graphic rendition ----

void VtState::sgr(const VtParams& p) {
    TerminalCell& pen = m_pen;
    if (p.count == 0) {
        // SGR without parameters resets just as 0 does. The protected bit and the link belong to
        // other sequences (DECSCA and OSC 8), so they are carried over into the fresh pen; without
        // that, a colour reset inside a link would end the link.
        const uint16_t keep = pen.attrs & TerminalCell::protectedCell;
        const uint16_t link = pen.link;
        pen = TerminalCell{};
        pen.attrs = keep;
        pen.link = link;
        return;
    }
    // Parameters apply from left to right, and an extended colour moves `i` past its own operands.
    // In 38;5;196;1, sgrColor returns 2, so the next parameter read is the final 1 (bold); without
    // the skip, the 5 would turn on blink.
    for (int i = 0; i < p.count; ++i) {
        const int v = p.raw(i);
        switch (v) {
        case 0: {
            const uint16_t keep = pen.attrs & TerminalCell::protectedCell;
            const uint16_t link = pen.link;
            pen = TerminalCell{};
            pen.attrs = keep;
            pen.link = link;
            break;
        }
        case 1: setFlag(pen, TerminalCell::bold, true); break;
        case 2: setFlag(pen, TerminalCell::faint, true); break;
        case 3: setFlag(pen, TerminalCell::italic, true); break;
        // A plain 4 is a single underline, while a sub-parameter picks the style: 4:3 gives style
        // 3, 4:0 removes the underline, and 4:9 is clamped to 5.
        case 4: pen.setUnderline(p.subCount(i) > 0 ? std::clamp(p.sub(i, 1), 0, 5) : TerminalCell::single); break;
        case 5:
        case 6: setFlag(pen, TerminalCell::blink, true); break;
        case 7: setFlag(pen, TerminalCell::reverse, true); break;
        case 8: setFlag(pen, TerminalCell::conceal, true); break;
        case 9: setFlag(pen, TerminalCell::strike, true); break;
        case 21: pen.setUnderline(TerminalCell::doubled); break;
        case 22:
            // Bold and faint share this one off code, so both flags have to go.
            setFlag(pen, TerminalCell::bold, false);
            setFlag(pen, TerminalCell::faint, false);
            break;
        case 23: setFlag(pen, TerminalCell::italic, false); break;
        case 24: pen.setUnderline(TerminalCell::noUnderline); break;
        case 25: setFlag(pen, TerminalCell::blink, false); break;
        case 27: setFlag(pen, TerminalCell::reverse, false); break;
        case 28: setFlag(pen, TerminalCell::conceal, false); break;
        case 29: setFlag(pen, TerminalCell::strike, false); break;
        case 38: i += sgrColor(p, i, pen.fg); break;
        case 39: pen.fg = {}; break;
        case 48: i += sgrColor(p, i, pen.bg); break;
        case 49: pen.bg = {}; break;
        case 53: setFlag(pen, TerminalCell::overline, true); break;
        case 55: setFlag(pen, TerminalCell::overline, false); break;
        case 58: i += sgrColor(p, i, pen.ul); break;
        case 59: pen.ul = {}; break;
        default:
            // The bright ranges land on entries 8 to 15 of the colour table: 95 gives 95 - 90 + 8
            // = 13.
            if (v >= 30 && v <= 37)
                pen.fg = TerminalColor::indexed(static_cast<uint8_t>(v - 30));
            else if (v >= 40 && v <= 47)
                pen.bg = TerminalColor::indexed(static_cast<uint8_t>(v - 40));
            else if (v >= 90 && v <= 97)
                pen.fg = TerminalColor::indexed(static_cast<uint8_t>(v - 90 + 8));
            else if (v >= 100 && v <= 107)
                pen.bg = TerminalColor::indexed(static_cast<uint8_t>(v - 100 + 8));
            break;
        }
    }
}

// An extended colour at parameter `index` (38, 48 or 58), in the ':' form (its sub-parameters) or
// the ';' form (the parameters after it). Returns how many parameters after `index` it used.
int VtState::sgrColor(const VtParams& p, int index, TerminalColor& color) {
    const auto byte = [](int v) { return static_cast<uint8_t>(v); };
    // In the ':' form the whole colour sits inside one parameter, so the result is 0 even when the
    // colour is malformed, and the caller goes on with the next parameter.
    if (p.subCount(index) > 0) {
        const int kind = p.sub(index, 1);
        const int subs = p.subCount(index);
        if (kind == 5 && subs >= 2 && p.sub(index, 2) <= 255) {
            color = TerminalColor::indexed(byte(p.sub(index, 2)));
        } else if (kind == 2 && subs >= 4) {
            // 38:2:r:g:b, or 38:2:space:r:g:b with a colour space (usually empty).
            const int first = subs >= 5 ? 3 : 2;
            // With 38:2:10:20:30 there are four sub-parameters and red is the second;
            // 38:2::10:20:30 has five, the empty colour space counting as one, and red is the
            // third. A channel above 255 leaves the colour as it was.
            const int r = p.sub(index, first), g = p.sub(index, first + 1), b = p.sub(index, first + 2);
            if (r <= 255 && g <= 255 && b <= 255) color = TerminalColor::rgb(byte(r), byte(g), byte(b));
        }
        return 0;
    }
    const int kind = p.raw(index + 1);
    if (index + 1 >= p.count) return 0;
    if (kind == 5) {
        if (index + 2 >= p.count) return 1;
        if (p.raw(index + 2) <= 255) color = TerminalColor::indexed(byte(p.raw(index + 2)));
        return 2;
    }
    if (kind == 2) {
        // A truncated RGB colour swallows what is left, so its channels are not taken for
        // attributes: 38;2;10;20 returns 4 - 0 - 1 = 3, which ends the caller's loop.
        if (index + 4 >= p.count) return p.count - index - 1;
        const int r = p.raw(index + 2), g = p.raw(index + 3), b = p.raw(index + 4);
        if (r <= 255 && g <= 255 && b <= 255) color = TerminalColor::rgb(byte(r), byte(g), byte(b));
        return 4;
    }
    // Of an unknown kind only the kind itself is skipped; what follows is read as ordinary
    // attributes, so the 1 in 38;7;1 still means bold.
    return 1;
}

// Describes the pen as parameters that sgr can read back. The leading 0 makes them independent of
// the attributes in force when they are replayed: a bold pen with foreground colour 1 gives
// "0;1;31".
QByteArray VtState::sgrString() const {
    const TerminalCell& pen = m_pen;
    QByteArray out = "0";
    const auto add = [&](bool on, const char* code) {
        if (on) out += QByteArray(";") + code;
    };
    add(pen.attrs & TerminalCell::bold, "1");
    add(pen.attrs & TerminalCell::faint, "2");
    add(pen.attrs & TerminalCell::italic, "3");
    if (const int u = pen.underline()) out += u == TerminalCell::single ? ";4" : ";4:" + QByteArray::number(u);
    add(pen.attrs & TerminalCell::blink, "5");
    add(pen.attrs & TerminalCell::reverse, "7");
    add(pen.attrs & TerminalCell::conceal, "8");
    add(pen.attrs & TerminalCell::strike, "9");
    add(pen.attrs & TerminalCell::overline, "53");
    if (pen.fg.kind != TerminalColor::defaultKind) out += ';' + colorParams(pen.fg, 30);
    if (pen.bg.kind != TerminalColor::defaultKind) out += ';' + colorParams(pen.bg, 40);
    if (pen.ul.kind != TerminalColor::defaultKind) out += ';' + colorParams(pen.ul, 50);
    return out;
}

// The parameter is cast straight to TerminalCursorStyle, so the enum's values must keep matching
// the numbers of the sequence; statusString relies on the same match in the other direction.
// Styles above 6 change nothing.
void VtState::setCursorStyle(int style) {
    if (style == 0) {
        m_cursorShape = m_defaultShape;
        m_cursorBlink = m_defaultBlink;
    } else if (style <= 6) {
        m_cursorShape = cursorShapeOf(static_cast<TerminalCursorStyle>(style));
        m_cursorBlink = cursorBlinks(static_cast<TerminalCursorStyle>(style));
    }
}

// ---- reports ----

void VtState::deviceStatus(const VtSequence& seq, const VtParams& p) {
    const int what = p.raw(0);
    const bool priv = seq.leader == '?';
    if (!priv && what == 5) {
        m_events.reply("\x1b[0n");
    } else if (what == 6) {
        // In origin mode the position is relative to the margins, the inverse of what
        // moveToAddressed adds, so a program can send back the position it was told. Reports count
        // from 1: with m_top 4 and m_row 6 the row reported is 3.
        const int row = m_origin ? m_row - m_top : m_row;
        const int col = m_origin ? m_col - m_left : m_col;
        m_events.reply(QByteArray("\x1b[") + (priv ? "?" : "") + QByteArray::number(row + 1) + ';' +
                       QByteArray::number(col + 1) + 'R');
    } else if (priv && what == 996) {
        sendColorScheme();
    }
}

// The leader selects primary (none), secondary ('>') or tertiary ('=') attributes; other leaders
// get no answer.
void VtState::deviceAttributes(const VtSequence& seq) {
    if (seq.leader == 0)
        m_events.reply("\x1b[?1;2c");
    else if (seq.leader == '>')
        m_events.reply("\x1b[>0;100;0c");
    else if (seq.leader == '=')
        m_events.reply("\x1bP!|00000000\x1b\\");
}

void VtState::dcs(const VtSequence& seq, std::string_view payload) {
    if (seq.leader == 0 && seq.intermediate() == "$" && seq.finalByte == 'q') statusString(payload);
}

// DECRQSS: the settings a program may ask back.
void VtState::statusString(std::string_view request) {
    // An accepted request is answered with the setting followed by the request's own ending, so
    // the value reads like the sequence that would set it. Margins are stored from 0 and
    // inclusive, hence the + 1: full height on 24 rows gives "1;24r".
    QByteArray value;
    if (request == "m") {
        value = sgrString() + 'm';
    } else if (request == "r") {
        value = QByteArray::number(m_top + 1) + ';' + QByteArray::number(m_bottom + 1) + 'r';
    } else if (request == "s") {
        value = QByteArray::number(m_left + 1) + ';' + QByteArray::number(m_right + 1) + 's';
    } else if (request == " q") {
        value = QByteArray::number(static_cast<int>(terminalCursorStyle(m_cursorShape, m_cursorBlink))) + " q";
    } else if (request == "\"q") {
        value = QByteArray((m_pen.attrs & TerminalCell::protectedCell) ? "1" : "0") + "\"q";
    } else {
        // An unknown request still gets a reply, marked 0 instead of 1, so the program is not left
        // waiting.
        m_events.reply("\x1bP0$r\x1b\\");
        return;
    }
    m_events.reply("\x1bP1$r" + value + "\x1b\\");
}

void VtState::sendColorScheme() { m_events.reply(m_palette.dark ? "\x1b[?997;1n" : "\x1b[?997;2n"); }

// ---- operating-system commands ----

void VtState::osc(std::string_view payload, bool bel) {
    // At most six digits are read, which keeps `code` far from overflow; a seventh digit fails the
    // ';' test below and the sequence is dropped. A code with nothing after it is accepted with an
    // empty payload.
    std::size_t i = 0;
    int code = 0;
    while (i < payload.size() && i < 6 && payload[i] >= '0' && payload[i] <= '9')
        code = code * 10 + (payload[i++] - '0');
    if (i == 0 || (i < payload.size() && payload[i] != ';')) return;
    const std::string_view rest = i < payload.size() ? payload.substr(i + 1) : std::string_view();
    const QByteArray restBytes(rest.data(), static_cast<qsizetype>(rest.size()));
    // Sent before the switch, for codes it does not handle too, so a listener still sees the old
    // title here.
    m_events.oscSequence(code, restBytes);

    switch (code) {
    case 0:
    case 1:
    case 2: {
        const QString text = QString::fromUtf8(restBytes);
        // Code 0 sets both names, 1 only the icon name and 2 only the title. Setting the same
        // title again raises no event.
        if (code != 2) m_iconName = text;
        if (code != 1 && text != m_title) {
            m_title = text;
            m_events.titleChanged(text);
        }
        break;
    }
    case 4: {
        const QList<QByteArray> parts = restBytes.split(';');
        // The payload is a list of index and value pairs, so 4;1;?;7;? gets two answers. Values
        // other than "?" are ignored, as is an unpaired last part.
        for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
            bool ok = false;
            const int index = parts[k].toInt(&ok);
            if (ok && index >= 0 && index < 256 && parts[k + 1] == "?") answerColor(4, index, bel);
        }
        break;
    }
    case 10:
    case 11:
    case 12: {
        const QList<QByteArray> parts = restBytes.split(';');
        // Each further part addresses the next colour up: 10;?;? asks for foreground and
        // background. Parts past 12, the cursor colour, are ignored.
        for (qsizetype k = 0; k < parts.size() && code + k <= 12; ++k)
            if (parts[k] == "?") answerColor(code + static_cast<int>(k), 0, bel);
        break;
    }
    case 8: setLink(rest); break;
    case 7501:
        // The program-status probe is answered in order with the other replies.
        if (rest == "?")
            m_events.reply("\x1b]7501;?\x1b\\");
        else if (m_statuses.apply(restBytes))
            m_events.programStatusesChanged();
        break;
    default: break;  // OSC 52 included: a program never writes the user's clipboard
    }
}

// `index` counts only for code 4, and osc has already checked that it is within the table. The
// answer ends with the same terminator the query used.
void VtState::answerColor(int code, int index, bool bel) {
    const TerminalRgb rgb = code == 4    ? m_colorTable[static_cast<std::size_t>(index)]
                            : code == 10 ? m_palette.foreground
                            : code == 11 ? m_palette.background
                                         : m_palette.cursor;
    QByteArray answer = "\x1b]" + QByteArray::number(code) + ';';
    if (code == 4) answer += QByteArray::number(index) + ';';
    answer += colorSpec(rgb);
    answer += bel ? QByteArray("\x07") : QByteArray("\x1b\\");
    m_events.reply(answer);
}

// The part before the first ';' is ignored. An empty or overlong URI ends the current link, while
// a payload without ';' leaves the pen alone.
void VtState::setLink(std::string_view rest) {
    const std::size_t semi = rest.find(';');
    if (semi == std::string_view::npos) return;
    const std::string uri(rest.substr(semi + 1));
    if (uri.empty() || uri.size() > maxLinkBytes) {
        m_pen.link = 0;
        return;
    }
    // A URI seen before reuses its id, and a new one gets its position + 1, since 0 means no link;
    // maxLinks is thus the largest id that fits 16 bits. Cells keep only the id, so entries must
    // not move while cells refer to them. Once the list is full, known URIs still work and new
    // ones print unlinked.
    const auto found = m_linkIndex.find(uri);
    if (found != m_linkIndex.end()) {
        m_pen.link = found->second;
    } else if (m_links.size() < maxLinks) {
        m_links.push_back(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size())));
        m_pen.link = static_cast<uint16_t>(m_links.size());
        m_linkIndex.emplace(uri, m_pen.link);
    } else {
        m_pen.link = 0;
    }
}

QString VtState::linkUri(uint16_t link) const {
    if (link == 0 || link > m_links.size()) return {};
    return m_links[link - 1u];
}

// ---- colours ----

void VtState::setPalette(const TerminalColors& palette) {
    // Compared before m_palette is overwritten, otherwise no change would ever be noticed. The
    // constructor passes m_palette itself, which therefore counts as unchanged.
    const bool schemeChanged = palette.dark != m_palette.dark;
    m_palette = palette;
    for (std::size_t i = 0; i < 16; ++i) m_colorTable[i] = palette.ansi[i];
    // Entry 196, for example, is i = 180, with digits 5, 0 and 0, which makes it pure red.
    for (int i = 0; i < 216; ++i)
        m_colorTable[static_cast<std::size_t>(16 + i)] = terminalRgb(kCube[i / 36], kCube[(i / 6) % 6], kCube[i % 6]);
    for (int i = 0; i < 24; ++i) {
        // The grey ramp runs from 8 at entry 232 to 238 at entry 255.
        const int level = 8 + 10 * i;
        m_colorTable[static_cast<std::size_t>(232 + i)] = terminalRgb(level, level, level);
    }
    // Cells store a colour's index and not its RGB value, so rows already written change their
    // look with the table and must be redrawn.
    m_screen.damageAll();
    if (schemeChanged && m_colorSchemeReports) sendColorScheme();
}

// An indexed colour keeps its table index in `r`. `foreground` matters only for a default colour,
// which could stand for either side.
TerminalRgb VtState::resolve(TerminalColor color, bool foreground) const {
    switch (color.kind) {
    case TerminalColor::indexedKind: return m_colorTable[color.r];
    case TerminalColor::rgbKind: return terminalRgb(color.r, color.g, color.b);
    default: return foreground ? m_palette.foreground : m_palette.background;
    }
}

}  // namespace cobaltine
