// Build-time generator of the terminal's character table: reads the Unicode data files of Debian's
// unicode-data package and writes a two-stage lookup table of one property byte per code point
// (cell width, and what grapheme clustering needs). Usage: unicode_widths <unicode dir> <output file>.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kCodePoints = 0x110000;

// Must match CobaltineKit/Terminal/TerminalWidth.h.
constexpr std::uint8_t kWidthMask = 0x03;  // 0 joins the character before, 1 narrow, 2 wide
constexpr std::uint8_t kPictographic = 0x04;
constexpr std::uint8_t kRegional = 0x08;
constexpr std::uint8_t kEmojiStyleBase = 0x10;  // turns wide with U+FE0F

struct Range {
    std::uint32_t first;
    std::uint32_t last;
    std::string value;
};

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Lines "XXXX[..YYYY] ; value [; …] # comment", the form of every file used here.
std::vector<Range> readRanges(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "unicode_widths: cannot read " << path << "\n";
        std::exit(1);
    }
    std::vector<Range> out;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        const auto semi = line.find(';');
        if (semi == std::string::npos) continue;
        const std::string cps = trim(line.substr(0, semi));
        std::string value = trim(line.substr(semi + 1));
        value = trim(value.substr(0, value.find(';')));
        const auto dots = cps.find("..");
        Range r;
        r.first = static_cast<std::uint32_t>(std::stoul(cps.substr(0, dots), nullptr, 16));
        r.last = dots == std::string::npos ? r.first
                                           : static_cast<std::uint32_t>(std::stoul(cps.substr(dots + 2), nullptr, 16));
        r.value = value;
        out.push_back(r);
    }
    return out;
}

// General categories from UnicodeData.txt (ranges given as "<…, First>" / "<…, Last>" pairs).
std::vector<std::string> readCategories(const std::string& path) {
    std::vector<std::string> category(kCodePoints, "Cn");
    std::ifstream in(path);
    if (!in) {
        std::cerr << "unicode_widths: cannot read " << path << "\n";
        std::exit(1);
    }
    std::string line;
    std::uint32_t rangeStart = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) fields.push_back(field);
        if (fields.size() < 3) continue;
        const auto cp = static_cast<std::uint32_t>(std::stoul(fields[0], nullptr, 16));
        if (fields[1].find(", First>") != std::string::npos) {
            rangeStart = cp;
            continue;
        }
        const std::uint32_t from = fields[1].find(", Last>") != std::string::npos ? rangeStart : cp;
        for (std::uint32_t c = from; c <= cp; ++c) category[c] = fields[2];
    }
    return category;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: unicode_widths <unicode dir> <output>\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::string> category = readCategories(dir + "/UnicodeData.txt");

    std::vector<std::uint8_t> props(kCodePoints, 1);
    // East Asian Wide and Fullwidth take two cells, with the blocks whose unassigned code points default to W.
    for (std::uint32_t c = 0x3400; c <= 0x4DBF; ++c) props[c] = 2;
    for (std::uint32_t c = 0x4E00; c <= 0x9FFF; ++c) props[c] = 2;
    for (std::uint32_t c = 0xF900; c <= 0xFAFF; ++c) props[c] = 2;
    for (std::uint32_t c = 0x20000; c <= 0x3FFFD; ++c) props[c] = 2;
    for (const Range& r : readRanges(dir + "/EastAsianWidth.txt"))
        for (std::uint32_t c = r.first; c <= r.last; ++c) props[c] = (r.value == "W" || r.value == "F") ? 2 : 1;

    for (const Range& r : readRanges(dir + "/emoji/emoji-data.txt")) {
        for (std::uint32_t c = r.first; c <= r.last; ++c) {
            if (r.value == "Emoji_Presentation") props[c] = static_cast<std::uint8_t>((props[c] & ~kWidthMask) | 2);
            if (r.value == "Extended_Pictographic") props[c] |= kPictographic;
        }
    }
    for (const Range& r : readRanges(dir + "/auxiliary/GraphemeBreakProperty.txt"))
        for (std::uint32_t c = r.first; c <= r.last; ++c)
            if (r.value == "Regional_Indicator") props[c] |= kRegional;

    // Zero width: marks, format characters (the soft hyphen shows), grapheme extenders, and the
    // medial vowels and final consonants of conjoining Hangul.
    for (std::uint32_t c = 0; c < kCodePoints; ++c) {
        const std::string& gc = category[c];
        if ((gc == "Mn" || gc == "Me" || gc == "Cf") && c != 0x00AD) props[c] &= static_cast<std::uint8_t>(~kWidthMask);
    }
    for (const Range& r : readRanges(dir + "/DerivedCoreProperties.txt"))
        if (r.value == "Grapheme_Extend")
            for (std::uint32_t c = r.first; c <= r.last; ++c) props[c] &= static_cast<std::uint8_t>(~kWidthMask);
    for (std::uint32_t c = 0x1160; c <= 0x11FF; ++c) props[c] &= static_cast<std::uint8_t>(~kWidthMask);
    for (std::uint32_t c = 0xD7B0; c <= 0xD7FF; ++c) props[c] &= static_cast<std::uint8_t>(~kWidthMask);

    {
        std::ifstream in(dir + "/emoji/emoji-variation-sequences.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#' || line.find("FE0F") == std::string::npos) continue;
            props[std::stoul(line.substr(0, line.find(' ')), nullptr, 16)] |= kEmojiStyleBase;
        }
    }

    // Two stages: blocks of 256 code points, identical blocks stored once.
    std::vector<std::uint16_t> stage1;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::map<std::vector<std::uint8_t>, std::uint16_t> index;
    for (std::uint32_t b = 0; b < kCodePoints / 256; ++b) {
        std::vector<std::uint8_t> block(props.begin() + b * 256, props.begin() + (b + 1) * 256);
        auto found = index.find(block);
        if (found == index.end()) {
            found = index.emplace(block, static_cast<std::uint16_t>(blocks.size())).first;
            blocks.push_back(block);
        }
        stage1.push_back(found->second);
    }

    std::ofstream out(argv[2]);
    out << "// Generated by scripts/unicode_widths.cpp from the Unicode data files; do not edit.\n";
    out << "const std::uint16_t stage1[" << stage1.size() << "] = {";
    for (std::size_t i = 0; i < stage1.size(); ++i) out << (i % 24 ? "" : "\n") << stage1[i] << ',';
    out << "\n};\nconst std::uint8_t stage2[" << blocks.size() * 256 << "] = {";
    std::size_t n = 0;
    for (const auto& block : blocks)
        for (std::uint8_t v : block) out << (n++ % 40 ? "" : "\n") << static_cast<int>(v) << ',';
    out << "\n};\n";
    return out ? 0 : 1;
}
