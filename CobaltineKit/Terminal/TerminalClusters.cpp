/*
 * Stores strings of several code points in an append-only table and hands out tagged indices that
 * fit in a cell's `ch`. Nothing is removed, so an index stays valid as long as the table, and
 * equal strings share one index.
 */
#include "CobaltineKit/Terminal/TerminalClusters.h"

namespace cobaltine {

char32_t TerminalClusters::intern(const uint32_t* chars, int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i) text.push_back(terminalCharacter(chars[i]));
    return intern(std::move(text));
}

char32_t TerminalClusters::intern(std::u32string text) {
    if (text.empty()) return 0;
    if (text.size() == 1) return terminalCharacter(text[0]);
    const auto found = m_index.find(text);
    if (found != m_index.end()) return TerminalCell::clusterBit | found->second;
    // The lookup comes first, so strings already stored still resolve when the table is full.
    if (m_clusters.size() >= limit) return text[0];
    const auto index = static_cast<uint32_t>(m_clusters.size());
    m_clusters.push_back(text);
    m_index.emplace(std::move(text), index);
    return TerminalCell::clusterBit | index;
}

std::u32string_view TerminalClusters::clusterText(char32_t ch) const {
    // Clearing the tag leaves the index: 0x80000005 reads entry 5.
    const std::size_t index = ch & ~TerminalCell::clusterBit;
    return index < m_clusters.size() ? std::u32string_view(m_clusters[index]) : std::u32string_view(U"\uFFFD");
}

char32_t TerminalClusters::append(char32_t ch, char32_t mark) {
    // Both numbers fit side by side: U+0065 with U+0301 gives 0x0000006500000301.
    const uint64_t key = (static_cast<uint64_t>(ch) << 32) | mark;
    const auto found = m_appended.find(key);
    if (found != m_appended.end()) return found->second;
    // The text is copied because intern may grow the vector that clusterText's view points into.
    std::u32string joined(ch & TerminalCell::clusterBit ? clusterText(ch) : std::u32string_view(&ch, 1));
    joined.push_back(mark);
    const char32_t result = intern(std::move(joined));
    // Past the table's limit intern keeps the first code point only: that answer is not remembered.
    if (result & TerminalCell::clusterBit) m_appended.emplace(key, result);
    return result;
}

std::u32string TerminalClusters::text(const TerminalCell& cell) const {
    if (cell.ch & TerminalCell::clusterBit) {
        const std::size_t index = cell.ch & ~TerminalCell::clusterBit;
        return index < m_clusters.size() ? m_clusters[index] : std::u32string(1, U'\uFFFD');
    }
    if (cell.ch == 0) return {};
    return std::u32string(1, cell.ch);
}

}  // namespace cobaltine
