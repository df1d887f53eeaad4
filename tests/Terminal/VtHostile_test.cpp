// Hostile output against the terminal's own parser and state machine: the fuzz target's corpus and
// findings (tests/fixtures/terminal-corpus), the faults found in the previous engine (tests/fixtures/vt-hostile), the
// generated grammar without the libvterm subset, and fixed-seed random bytes. However the bytes are
// split, the screen must come out the same, and the cursor and the saved cursors stay in the grid.
#include "support/VtGrammar.h"
#include "support/VtTerminal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>

using testsupport::VtGrammar;
using testsupport::VtStep;
using testsupport::VtTerminal;

namespace {

struct Input {
    QString name;
    QByteArray bytes;
};

std::vector<Input> corpus() {
    std::vector<Input> inputs;
    for (const QString& folder :
         {QStringLiteral(MIRVEL_FIXTURES_DIR "/terminal-corpus"), QStringLiteral(MIRVEL_FIXTURES_DIR "/vt-hostile")}) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) inputs.push_back({name, file.readAll()});
        }
    }
    return inputs;
}

// The fuzz target's layout: rows, columns and a split seed, then the output.
struct FuzzInput {
    int rows;
    int cols;
    QByteArray output;
};

FuzzInput unpack(const QByteArray& bytes) {
    if (bytes.size() < 3) return {5, 20, bytes};
    return {1 + static_cast<unsigned char>(bytes[0]) % 10, 1 + static_cast<unsigned char>(bytes[1]) % 30, bytes.mid(3)};
}

// Restoring every way there is must leave the cursor in the grid.
bool restoresStayInside(VtTerminal& t) {
    for (const char* restore : {"\x1b"
                                "8",
                                "\x1b[u", "\x1b[?1048l", "\x1b[?1049l"}) {
        t.write(restore);
        if (!t.cursorInside()) return false;
        t.write("\x1b#6X");
        if (!t.cursorInside()) return false;
    }
    return true;
}

}  // namespace

TEST(VtHostile, CorpusGivesOneScreenHoweverItIsSplit) {
    const std::vector<Input> inputs = corpus();
    ASSERT_GE(inputs.size(), 30u);  // both folders, so a moved corpus fails here
    for (const Input& input : inputs) {
        const FuzzInput run = unpack(input.bytes);
        VtTerminal whole(run.rows, run.cols, 30);
        whole.write(run.output);
        ASSERT_TRUE(whole.cursorInside()) << input.name.toStdString();
        const QString expected = whole.snapshot();
        // Every offset for the small ones; a fixed-seed spread of offsets for the large.
        std::mt19937 random(25);
        const qsizetype size = run.output.size();
        const int tries = size <= 2048 ? static_cast<int>(size) + 1 : 400;
        for (int k = 0; k < tries; ++k) {
            const qsizetype split =
                size <= 2048 ? k : static_cast<qsizetype>(random() % static_cast<uint32_t>(size + 1));
            VtTerminal parts(run.rows, run.cols, 30);
            parts.write(run.output.left(split));
            parts.write(run.output.mid(split));
            ASSERT_EQ(parts.snapshot(), expected) << input.name.toStdString() << " split at " << split;
        }
        EXPECT_TRUE(restoresStayInside(whole)) << input.name.toStdString();
        whole.resize(1 + run.cols % 7, 1 + run.rows % 13);
        whole.write(run.output);
        EXPECT_TRUE(whole.cursorInside()) << input.name.toStdString();
        EXPECT_TRUE(restoresStayInside(whole)) << input.name.toStdString();
    }
}

TEST(VtHostile, GeneratedOutputGivesOneScreenByteByByteAndWhole) {
    // The whole grammar, not only what libvterm gets right.
    VtGrammar grammar(31, {8, 24, 10, 80, true, false});
    for (int n = 0; n < 3000; ++n) {
        const std::vector<VtStep> steps = grammar.makeCase();
        VtTerminal split(8, 24, 20);
        VtTerminal joined(8, 24, 20);
        QByteArray pending;
        for (const VtStep& step : steps) {
            if (step.resize) {
                joined.write(pending);
                pending.clear();
                split.resize(step.rows, step.cols);
                joined.resize(step.rows, step.cols);
                ASSERT_TRUE(split.cursorInside()) << n;
                continue;
            }
            for (char c : step.bytes) split.write(QByteArray(1, c));
            pending += step.bytes;
        }
        joined.write(pending);
        ASSERT_EQ(split.snapshot(), joined.snapshot()) << "case " << n;
        ASSERT_TRUE(restoresStayInside(split)) << "case " << n;
    }
}

TEST(VtHostile, RandomBytesNeverHurt) {
    std::mt19937 random(1234);
    const char alphabet[] =
        "\x1b[]P;:?0123456789mHJKbrsu@PLMXZ\x07\\\x18\x0e\x0f\r\n\t\x08#()*+078"
        "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xcc\x81\xe2\x80\x8d\x90\x9b ab";
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i)
            bytes += random() % 4 ? alphabet[random() % (sizeof alphabet - 1)] : static_cast<char>(random());
        const int rows = 1 + static_cast<int>(random() % 8);
        const int cols = 1 + static_cast<int>(random() % 20);
        VtTerminal whole(rows, cols, 10);
        whole.write(bytes);
        const qsizetype split = bytes.isEmpty() ? 0 : static_cast<qsizetype>(random() % bytes.size());
        VtTerminal parts(rows, cols, 10);
        parts.write(bytes.left(split));
        parts.write(bytes.mid(split));
        ASSERT_EQ(parts.snapshot(), whole.snapshot()) << bytes.toHex().constData();
        whole.resize(1 + static_cast<int>(random() % 8), 1 + static_cast<int>(random() % 20));
        whole.write(bytes);
        ASSERT_TRUE(restoresStayInside(whole)) << bytes.toHex().constData();
    }
}
