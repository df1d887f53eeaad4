#pragma once

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <list>
#include <vector>

namespace cobaltine {

// Where each character of a terminal is drawn from: a glyph of the terminal font, or of the fallback font
// the system picks for it. Colours play no part, so one entry serves a character in every colour. Found once,
// kept while used: past `capacity` the least recently used entry goes (printable ASCII always stays).
// The terminal painter's, on the GUI thread.
class TerminalGlyphCache {
public:
    static constexpr qsizetype defaultCapacity = 8192;
    // Regular, bold, italic, bold italic.
    static constexpr int styleCount = 4;

    struct Glyph {
        int font = -1;  // into `font()`; -1: drawn as text (marks, joined sequences, right-to-left scripts)
        quint32 index = 0;
        qreal advance = 0;  // in the font's pixels
    };

    explicit TerminalGlyphCache(qsizetype capacity = defaultCapacity);

    // The four faces of the terminal font; forgets everything found so far.
    void setFonts(const std::array<QFont, styleCount>& faces);
    const QRawFont& font(int index) const { return m_fonts[static_cast<std::size_t>(index)]; }
    const QFont& face(int style) const { return m_faces[static_cast<std::size_t>(style)]; }

    // The glyph when it is known or one of the fonts met so far has it; otherwise the character waits
    // for `resolveRequested` and nullptr comes back.
    const Glyph* find(char32_t ch, int style);
    // Asks the system's font fallback for every waiting character at once: one text layout per style.
    void resolveRequested();
    // `find`, else the fallback for this one character.
    const Glyph& glyph(char32_t ch, int style);

    qsizetype size() const { return m_entries.size(); }
    qsizetype capacity() const { return m_capacity; }
    bool contains(char32_t ch, int style) const;
    // Forgets every character (fonts stay).
    void clear();

private:
    struct Entry {
        quint64 key;
        Glyph glyph;
    };
    static quint64 keyOf(char32_t ch, int style) { return (quint64(ch) << 2) | quint64(style); }

    // How many characters `resolveRequested` lays out alone to learn fonts before laying out the rest at once.
    static constexpr int kProbes = 3;

    const Glyph* fromFont(char32_t ch, int style, int index);
    const Glyph* fromKnownFonts(char32_t ch, int style);
    const Glyph& store(char32_t ch, int style, const Glyph& glyph);
    void addFont(const QRawFont& font);
    qreal advance(int index, quint32 glyph);
    const QFont& fallbackFace(int style) const { return m_fallbackFaces[static_cast<std::size_t>(style)]; }
    int fontIndex(const QRawFont& font, int style);
    // One layout of `chars` separated by spaces; false when its glyphs do not pair up with the characters.
    bool resolveBatch(const std::vector<char32_t>& chars, int style);
    Glyph resolveAlone(char32_t ch, int style);

    qsizetype m_capacity;
    std::array<QFont, styleCount> m_faces;
    // The faces fallback fonts are found through. Their glyphs are drawn unhinted: the light hinting most
    // desktops ask for costs a new ideograph two and a half times its rendering, and a screen of output can
    // bring thousands of them.
    std::array<QFont, styleCount> m_fallbackFaces;
    std::vector<QRawFont> m_fonts;                         // the four faces first, then fallbacks
    struct Advances {
        bool read = false;
        std::vector<quint16> units;  // empty: the font has no metrics table
        qreal scale = 0;
    };
    std::vector<Advances> m_advances;  // beside `m_fonts`
    std::array<std::vector<int>, styleCount> m_fallbacks;  // per style, in the order they were met
    std::array<Glyph, 128 * styleCount> m_ascii{};
    std::array<bool, 128 * styleCount> m_asciiKnown{};
    std::list<Entry> m_recent;  // most recently used first
    QHash<quint64, std::list<Entry>::iterator> m_entries;
    std::array<std::vector<char32_t>, styleCount> m_requested;
    QSet<quint64> m_waiting;  // the keys of everything in `m_requested`
};

}  // namespace cobaltine
