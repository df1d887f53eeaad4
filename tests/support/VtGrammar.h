#pragma once

// Terminal output made up from a grammar with a fixed seed: printable runs of every UTF-8 length,
// controls, CSI, ESC and OSC sequences with random parameters, split into writes at random offsets,
// with resizes between writes. For the comparisons against libvterm and the hostile-input runs.

#include <QByteArray>

#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

struct VtStep {
    bool resize = false;
    QByteArray bytes;  // a write
    int rows = 0;      // a resize
    int cols = 0;
};

class VtGrammar {
public:
    struct Options {
        int rows = 10;
        int cols = 30;
        int minTokens = 10;
        int maxTokens = 60;
        bool resizes = true;
        // Keep to what libvterm 0.1.4 does as a terminal should (see VtDifferential_test.cpp).
        bool libvtermSubset = true;
    };

    VtGrammar(uint32_t seed, Options options);

    // One case: the steps to apply to a fresh terminal of `options.rows` x `options.cols`.
    std::vector<VtStep> makeCase();

    // Characters the text runs draw from, set once by the caller: narrow ones, wide ones, combining marks.
    static void setCharacters(std::vector<char32_t> narrow, std::vector<char32_t> wide, std::vector<char32_t> marks);

private:
    // What the generator must know of the terminal to stay inside the subset.
    struct Model {
        int rows = 0;
        int cols = 0;
        bool alt = false;
        bool autowrap = true;
        bool margins = false;
        bool origin = false;
        bool saved = false;  // a cursor was saved since the last reset
        bool g0Graphics = false;
        bool g1Graphics = false;
        bool shifted = false;     // SO: G1 is in use
        bool designated = false;  // a character set was designated since the last reset
        bool insert = false;
        bool printed = false;   // text since the cursor last moved: a wrap may be pending
        bool wideLast = false;  // the last character printed was wide: it may have ended at the margin
        // The character sets saved with the cursor (DECSC keeps them; libvterm does not).
        bool savedG0Graphics = false;
        bool savedG1Graphics = false;
        bool savedShifted = false;
        bool savedOrigin = false;
        bool resizedSinceSave = false;
    };

    int pick(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    int number();
    QByteArray params(int count);
    QByteArray text();
    QByteArray control();
    QByteArray csi();
    QByteArray sgr();
    QByteArray mode();
    QByteArray escape();
    QByteArray osc();
    QByteArray token();
    QByteArray settleWide();
    QByteArray settlePending();
    void saveCharsets();
    QByteArray restoreCharsets();
    bool restorable() const;

    std::mt19937 m_random;
    Options m_options;
    Model m_model;
    std::vector<int> m_noSplitBefore;  // offsets in the current write where a split must not fall
};

}  // namespace testsupport
