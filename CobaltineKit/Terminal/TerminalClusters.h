#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace cobaltine {

// Characters of more than one code point (a letter with its combining marks, an emoji sequence) are
// kept once here, and a cell holds `TerminalCell::clusterBit` with their index. The table is bounded:
// past `limit` only a character's first code point stays. Owned by TerminalEngine, on its thread.
class TerminalClusters {
public:
    static constexpr std::size_t limit = 65536;

    // The cell character for `count` code points (each made valid first).
    char32_t intern(const uint32_t* chars, int count);
    // The code points of a cell: none for a blank, U+FFFD for an index the table does not hold.
    std::u32string text(const TerminalCell& cell) const;

private:
    std::vector<std::u32string> m_clusters;
    std::unordered_map<std::u32string, uint32_t> m_index;
};

}  // namespace cobaltine
