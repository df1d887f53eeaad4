// Runs the vt_fuzz target without libFuzzer, as every build's test suite does: each corpus input as it
// is, then a fixed number of fixed-seed mutations of them (bytes flipped, inserted, dropped, inputs
// spliced). The target aborts on a fault, which fails the test.
//   vt_fuzz_replay [--mutations=N] [--seed=S] <file or folder>...
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// Defined by the fuzz target this program is linked with; here main calls it in place of
// libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const QByteArray& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
}

// Picks one corpus input and makes one to eight random edits to a copy. The corpus must not be
// empty. All choices come from the one generator, so the same seed and corpus order give the same
// inputs again.
QByteArray mutate(const std::vector<QByteArray>& corpus, std::mt19937& random) {
    // Gives 0 to n - 1, and 0 when n is 0, so an empty input never causes a division by zero.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(1, n))); };
    QByteArray out = corpus[static_cast<std::size_t>(pick(static_cast<int>(corpus.size())))];
    const int edits = 1 + pick(8);
    for (int i = 0; i < edits; ++i) {
        // May equal the size, so that inserts can also append; the overwrite below therefore steps
        // back to the last byte and skips an empty input.
        const int at = pick(static_cast<int>(out.size()) + 1);
        switch (pick(5)) {
        case 0:
            if (!out.isEmpty()) out[std::min<qsizetype>(at, out.size() - 1)] = static_cast<char>(random());
            break;
        case 1: out.insert(at, static_cast<char>(random())); break;
        case 2: out.remove(at, 1 + pick(16)); break;
        case 3: {
            const QByteArray& other = corpus[static_cast<std::size_t>(pick(static_cast<int>(corpus.size())))];
            const int from = pick(static_cast<int>(other.size()));
            // Copies up to 64 bytes of a corpus input, possibly the same one. An empty one adds
            // nothing.
            out.insert(at, other.mid(from, 1 + pick(64)));
            break;
        }
        // Starts a control sequence with a number up to 99999 but no final byte, so the bytes
        // after it decide what it becomes.
        default: out.insert(at, QByteArray::fromRawData("\x1b[", 2) + QByteArray::number(pick(100000))); break;
        }
    }
    // Limits only the mutated inputs; corpus files are replayed at full length.
    return out.left(4096);
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    unsigned seed = 1;
    std::vector<QByteArray> corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mutations=", 12) == 0) {
            // Text that is not a number gives 0, which replays the corpus alone.
            mutations = std::strtol(argv[i] + 12, nullptr, 10);
            continue;
        }
        if (std::strncmp(argv[i], "--seed=", 7) == 0) {
            seed = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
            continue;
        }
        const QFileInfo info(QString::fromLocal8Bit(argv[i]));
        QStringList files;
        if (info.isDir()) {
            const QDir folder(info.filePath());
            // Sorted by name, because mutate picks by index: another order would give other
            // mutations for the same seed. Subfolders are not entered.
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) files << folder.filePath(name);
        } else {
            files << info.filePath();
        }
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 2;
            }
            corpus.push_back(file.readAll());
        }
    }
    // Also keeps mutate from indexing an empty list.
    if (corpus.empty()) {
        std::fprintf(stderr, "no corpus given\n");
        return 2;
    }
    for (const QByteArray& input : corpus) run(input);
    std::mt19937 random(seed);
    // Mutations are not added to the corpus, so each one starts from an original input.
    for (long i = 0; i < mutations; ++i) run(mutate(corpus, random));
    std::printf("%zu corpus inputs and %ld mutations replayed\n", corpus.size(), mutations);
    return 0;
}
