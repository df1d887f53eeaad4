#include "CobaltineKit/Terminal/TerminalClusters.h"

namespace cobaltine {

char32_t TerminalClusters::intern(const uint32_t* chars, int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i) text.push_back(terminalCharacter(chars[i]));
    const auto found = m_index.find(text);
    if (found != m_index.end()) return TerminalCell::clusterBit | found->second;
    if (m_clusters.size() >= limit) return text[0];
    const auto index = static_cast<uint32_t>(m_clusters.size());
    m_clusters.push_back(text);
    m_index.emplace(std::move(text), index);
    return TerminalCell::clusterBit | index;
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
