/*
 * Maps a character and style to a font index, glyph index and advance, so that painting need not
 * shape text each time. A lookup tries the cache, then the character tables of the fonts already
 * known; what is still missing is queued per style until `resolveRequested` lays it out and learns
 * which fallback fonts the system chose. ASCII sits in fixed arrays, other characters in a list
 * ordered by use with a hash of iterators into it. Cached glyphs hold indexes into `m_fonts`, so
 * replacing the fonts must also empty the cache.
 */
#include "CobaltineKit/TerminalView/TerminalGlyphCache.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>

namespace cobaltine {

namespace {

// Characters that shape on their own, so a run of them gives one glyph each, in order. Marks, format
// characters and right-to-left scripts join or reorder: each is laid out alone.
bool laysOutAlone(char32_t ch) {
    // Values past the end of Unicode are answered before the property lookups below.
    if (ch > 0x10FFFF) return true;
    switch (QChar::category(ch)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Other_Surrogate: return true;
    default: break;
    }
    switch (QChar::direction(ch)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI: return true;
    default: return false;
    }
}

QString textOf(const std::vector<char32_t>& chars) {
    QString text;
    // Two units each, as characters above U+FFFF need a surrogate pair.
    text.reserve(static_cast<qsizetype>(chars.size()) * 2);
    for (char32_t ch : chars) {
        const char32_t units[1] = {ch};
        text += QString::fromUcs4(units, 1);
    }
    return text;
}

struct PlacedGlyph {
    qreal x;
    QRawFont font;
    quint32 index;
};

// Reads the high byte first, as font tables store numbers. The caller makes sure that `at + 1` is
// inside the table.
quint16 bigEndian16(const QByteArray& table, qsizetype at) {
    return quint16((quint8(table[at]) << 8) | quint8(table[at + 1]));
}

// The glyphs of one unwrapped left-to-right line of `text`, left to right.
std::vector<PlacedGlyph> layOut(const QString& text, const QFont& face) {
    QTextLayout layout(text, face);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A huge width keeps the text on the one line that is created.
    if (line.isValid()) line.setLineWidth(1e9);
    layout.endLayout();
    std::vector<PlacedGlyph> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            glyphs.push_back({positions[i].x(), run.rawFont(), indexes[i]});
    }
    // Glyph runs are split by font, so text mixing two fonts may not come back in reading order;
    // sorting by position restores it, and glyphs at the same x keep their order.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.x < b.x; });
    return glyphs;
}

}  // namespace

// At least one entry, so that `store` has something to evict when it finds the cache full.
TerminalGlyphCache::TerminalGlyphCache(qsizetype capacity) : m_capacity(std::max<qsizetype>(1, capacity)) {}

void TerminalGlyphCache::setFonts(const std::array<QFont, styleCount>& faces) {
    m_faces = faces;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        m_fallbackFaces[i] = faces[i];
        m_fallbackFaces[i].setHintingPreference(QFont::PreferNoHinting);
    }
    m_fonts.clear();
    m_advances.clear();
    // Added in style order into an empty list, so a face's index equals its style;
    // `fromKnownFonts` and `fontIndex` rely on this.
    for (const QFont& face : faces) addFont(QRawFont::fromFont(face));
    for (auto& list : m_fallbacks) list.clear();
    clear();
}

// The hash holds iterators into `m_recent`, so both are emptied together. Queued characters are
// dropped as well and must be looked up again.
void TerminalGlyphCache::clear() {
    m_asciiKnown.fill(false);
    m_recent.clear();
    m_entries.clear();
    for (auto& list : m_requested) list.clear();
    m_waiting.clear();
}

bool TerminalGlyphCache::contains(char32_t ch, int style) const {
    // Each style owns 128 slots: 'A' (65) in style 1 is slot 193.
    if (ch < 128) return m_asciiKnown[static_cast<std::size_t>(style * 128 + int(ch))];
    return m_entries.contains(keyOf(ch, style));
}

// Looks the character up in one font's character table, without a layout, and caches it on
// success. Glyph 0 is the font's missing-glyph box and counts as not found.
const TerminalGlyphCache::Glyph* TerminalGlyphCache::fromFont(char32_t ch, int style, int index) {
    const QRawFont& font = m_fonts[static_cast<std::size_t>(index)];
    if (!font.isValid()) return nullptr;
    QChar units[2];
    int length = 1;
    if (QChar::requiresSurrogates(ch)) {
        units[0] = QChar(QChar::highSurrogate(ch));
        units[1] = QChar(QChar::lowSurrogate(ch));
        length = 2;
    } else {
        units[0] = QChar(static_cast<char16_t>(ch));
    }
    quint32 glyph = 0;
    int count = 1;
    if (!font.glyphIndexesForChars(units, length, &glyph, &count) || count != 1 || glyph == 0) return nullptr;
    return &store(ch, style, Glyph{index, glyph, advance(index, glyph)});
}

void TerminalGlyphCache::addFont(const QRawFont& font) {
    m_fonts.push_back(font);
    m_advances.emplace_back();
}

// From the font's horizontal metrics table, read once, rounded to whole pixels as the font engine rounds
// unhinted advances: asking the engine loads the glyph's outline, a good part of a new glyph's cost.
qreal TerminalGlyphCache::advance(int index, quint32 glyph) {
    const QRawFont& font = m_fonts[static_cast<std::size_t>(index)];
    Advances& table = m_advances[static_cast<std::size_t>(index)];
    if (!table.read) {
        // Set before parsing, so a font without usable tables is not read again for each glyph.
        table.read = true;
        const QByteArray hhea = font.fontTable("hhea");
        const QByteArray hmtx = font.fontTable("hmtx");
        // The last two bytes of the 36-byte header count the four-byte records in `hmtx`, each of
        // which starts with an advance.
        const int count = hhea.size() >= 36 ? bigEndian16(hhea, 34) : 0;
        if (count > 0 && hmtx.size() >= count * 4 && font.unitsPerEm() > 0) {
            table.units.reserve(count);
            for (int i = 0; i < count; ++i) table.units.push_back(bigEndian16(hmtx, i * 4));
            table.scale = font.pixelSize() / font.unitsPerEm();
        }
    }
    if (table.units.empty()) {
        QPointF measured;
        font.advancesForGlyphIndexes(&glyph, &measured, 1);
        return measured.x();
    }
    // Glyphs past the table's end share its last advance.
    const quint16 units = table.units[std::min<std::size_t>(glyph, table.units.size() - 1)];
    // At 16 pixels and 1000 units per em, an advance of 600 units is 9.6, rounded to 10.
    return qRound(units * table.scale);
}

const TerminalGlyphCache::Glyph* TerminalGlyphCache::fromKnownFonts(char32_t ch, int style) {
    if (m_fonts.empty()) return nullptr;
    if (const Glyph* found = fromFont(ch, style, style)) return found;
    for (int index : m_fallbacks[static_cast<std::size_t>(style)])
        if (const Glyph* found = fromFont(ch, style, index)) return found;
    return nullptr;
}

// Adds or replaces an entry and makes it the most recent. The reference returned holds until that
// entry is evicted or the cache cleared: splicing moves list nodes without invalidating references
// or the iterators in the hash.
const TerminalGlyphCache::Glyph& TerminalGlyphCache::store(char32_t ch, int style, const Glyph& glyph) {
    if (ch < 128) {
        const auto slot = static_cast<std::size_t>(style * 128 + int(ch));
        m_ascii[slot] = glyph;
        m_asciiKnown[slot] = true;
        return m_ascii[slot];
    }
    const quint64 key = keyOf(ch, style);
    if (const auto found = m_entries.constFind(key); found != m_entries.constEnd()) {
        found.value()->glyph = glyph;
        m_recent.splice(m_recent.begin(), m_recent, found.value());
        return m_recent.front().glyph;
    }
    if (m_entries.size() >= m_capacity) {
        // The key is read from the last node, so the hash entry goes before the node does.
        m_entries.remove(m_recent.back().key);
        m_recent.pop_back();
    }
    m_recent.push_front({key, glyph});
    m_entries.insert(key, m_recent.begin());
    return m_recent.front().glyph;
}

const TerminalGlyphCache::Glyph* TerminalGlyphCache::find(char32_t ch, int style) {
    if (ch < 128) {
        const auto slot = static_cast<std::size_t>(style * 128 + int(ch));
        if (m_asciiKnown[slot]) return &m_ascii[slot];
    } else if (const auto found = m_entries.constFind(keyOf(ch, style)); found != m_entries.constEnd()) {
        m_recent.splice(m_recent.begin(), m_recent, found.value());
        return &m_recent.front().glyph;
    }
    // Marks and right-to-left letters join their neighbours: drawn as text even where the font has a glyph.
    if (ch >= 128 && laysOutAlone(ch)) return &store(ch, style, Glyph{});
    if (const Glyph* known = fromKnownFonts(ch, style)) return known;
    // ASCII is resolved on the spot and never queued, so nullptr comes back only for characters
    // from 128 up.
    if (ch < 128) return &store(ch, style, resolveAlone(ch, style));
    // A screenful of new characters waits at once: the set keeps this linear.
    if (!m_waiting.contains(keyOf(ch, style))) {
        m_waiting.insert(keyOf(ch, style));
        m_requested[static_cast<std::size_t>(style)].push_back(ch);
    }
    return nullptr;
}

const TerminalGlyphCache::Glyph& TerminalGlyphCache::glyph(char32_t ch, int style) {
    if (const Glyph* found = find(ch, style)) return *found;
    // The failed `find` has just queued this character, so it is resolved along with the others
    // waiting. A batch larger than the capacity can evict it again, hence the second lookup and
    // the layout alone as a last resort.
    resolveRequested();
    if (const auto found = m_entries.constFind(keyOf(ch, style)); found != m_entries.constEnd()) {
        m_recent.splice(m_recent.begin(), m_recent, found.value());
        return m_recent.front().glyph;
    }
    return store(ch, style, resolveAlone(ch, style));
}

void TerminalGlyphCache::resolveRequested() {
    m_waiting.clear();
    for (int style = 0; style < styleCount; ++style) {
        std::vector<char32_t> chars;
        chars.swap(m_requested[static_cast<std::size_t>(style)]);
        // A screenful of new characters mostly comes from a font or two: one character laid out alone
        // teaches its font, whose table then answers for the rest far faster than a layout would.
        for (int probe = 0; probe < kProbes && !chars.empty(); ++probe) {
            const std::size_t fallbacksBefore = m_fallbacks[static_cast<std::size_t>(style)].size();
            store(chars.front(), style, resolveAlone(chars.front(), style));
            chars.erase(chars.begin());
            const std::vector<int>& fallbacks = m_fallbacks[static_cast<std::size_t>(style)];
            if (fallbacks.size() == fallbacksBefore) break;  // no font learnt: the rest go as a batch
            const int learnt = fallbacks.back();
            // `fromFont` stores what it finds, so the erased characters are already cached. With
            // 40 waiting, if the first teaches a font that has 30 of the others, 9 are left for
            // the next probe.
            std::erase_if(chars, [&](char32_t ch) { return fromFont(ch, style, learnt) != nullptr; });
        }
        // When glyphs and characters do not pair up, nothing from the batch was stored and each
        // character is laid out by itself.
        if (chars.empty() || resolveBatch(chars, style)) continue;
        for (char32_t ch : chars) store(ch, style, resolveAlone(ch, style));
    }
}

// Finds the font's index, adding the font if it is new. Fonts are shared between styles but
// fallback lists are not, so one met through another style is appended to this style's list. The
// four faces are never listed as fallbacks.
int TerminalGlyphCache::fontIndex(const QRawFont& font, int style) {
    std::vector<int>& fallbacks = m_fallbacks[static_cast<std::size_t>(style)];
    for (int i = 0; i < static_cast<int>(m_fonts.size()); ++i) {
        if (!(m_fonts[static_cast<std::size_t>(i)] == font)) continue;
        if (i >= styleCount && std::find(fallbacks.begin(), fallbacks.end(), i) == fallbacks.end())
            fallbacks.push_back(i);
        return i;
    }
    addFont(font);
    const int index = static_cast<int>(m_fonts.size()) - 1;
    fallbacks.push_back(index);
    return index;
}

bool TerminalGlyphCache::resolveBatch(const std::vector<char32_t>& chars, int style) {
    const std::vector<PlacedGlyph> glyphs = layOut(textOf(chars), fallbackFace(style));
    // Glyph i belongs to character i only if the counts agree; a ligature or a character giving
    // two glyphs would shift the rest.
    if (glyphs.size() != chars.size()) return false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const PlacedGlyph& placed = glyphs[i];
        const int index = fontIndex(placed.font, style);
        store(chars[i], style, Glyph{index, placed.index, advance(index, placed.index)});
    }
    return true;
}

TerminalGlyphCache::Glyph TerminalGlyphCache::resolveAlone(char32_t ch, int style) {
    const std::vector<PlacedGlyph> glyphs = layOut(textOf({ch}), fallbackFace(style));
    // Several glyphs, or none, cannot be cached as one, so the character is drawn as text. The
    // second test matters for ASCII control characters, which `find` sends here without checking
    // them.
    if (glyphs.size() != 1 || laysOutAlone(ch)) return Glyph{};
    const int index = fontIndex(glyphs[0].font, style);
    return Glyph{index, glyphs[0].index, advance(index, glyphs[0].index)};
}

}  // namespace cobaltine
