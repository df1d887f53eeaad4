// The notes: what a save of a 1 MB note with a 10-byte deletion costs on the notes queue (read, compare, log
// entry with its fsync, atomic write with its fsync; target: 5 ms on tmpfs), against the atomic write of the
// same bytes alone; the same on disk, where the fsyncs are paid; a flush at quit (target: 20 ms for 1 MB);
// what a keystroke costs the editor (handing over a text source); and the memory a save needs above what it
// holds (target: no copy but the new bytes and the disk version, at most 2 MB for a 1 MB note).
//
// tmpfs is /dev/shm; disk is MIRVEL_BENCH_DISK_DIR, else the working folder.
#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Store/NotesAutosave.h"
#include "CobaltineKit/Store/NotesStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include <linux/magic.h>
#include <malloc.h>
#include <sys/vfs.h>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

constexpr int kTmpfs = 0;
constexpr int kDisk = 1;
constexpr qsizetype kNoteBytes = 1024 * 1024;

QString folderOf(int where) {
    if (where == kTmpfs) return QStringLiteral("/dev/shm");
    const QString chosen = qEnvironmentVariable("MIRVEL_BENCH_DISK_DIR");
    return chosen.isEmpty() ? QDir::currentPath() : chosen;
}

const char* nameOf(int where) { return where == kTmpfs ? "tmpfs" : "disk"; }

bool isTmpfs(const QString& folder) {
    struct statfs info {};
    return ::statfs(QFile::encodeName(folder).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// A megabyte of notes: numbered lines with some words, and a few characters outside ASCII.
QString megabyteOfNotes() {
    QString text;
    text.reserve(kNoteBytes);
    for (int line = 0; text.size() < kNoteBytes - 100; ++line)
        text += QStringLiteral("%1. todo: check the build on the second machine — café, naïve\n").arg(line);
    return text;
}

// A 1 MB note, and the same with 10 bytes deleted from its middle.
struct TwoVersions {
    QString full = megabyteOfNotes();
    QString shorter = QString(full).remove(full.size() / 2, 10);
};

// A store in a fresh folder of `where`, loaded, whose notes.txt holds the full version.
struct StoreWithNote {
    explicit StoreWithNote(int where)
        : dir(folderOf(where) + QStringLiteral("/notes-bench-XXXXXX")), store(dir.path()) {
        store.load();
        store.save(versions.full);
    }
    QTemporaryDir dir;
    NotesStore store;
    TwoVersions versions;
};

// Each measured on tmpfs and on disk, 200 times, by the time the benchmark measures itself.
void onTmpfsAndDisk(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("disk")->Arg(kTmpfs)->Arg(kDisk)->Iterations(200)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> samples, int percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * percent / 100)];
}

// Medians by benchmark and place, for the summary after the run.
std::map<std::string, double>& medians() {
    static std::map<std::string, double> figures;
    return figures;
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& target,
            const std::vector<double>& baseline = {}) {
    const double median = percentile(target, 50);
    medians()[name] = median;
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = percentile(target, 99);
    if (!baseline.empty()) {
        const double baselineMedian = percentile(baseline, 50);
        medians()[name + " baseline"] = baselineMedian;
        state.counters["baseline_median_ms"] = baselineMedian;
        state.counters["ratio"] = baselineMedian > 0 ? median / baselineMedian : 0;
    }
}

// Kilobytes of the process's resident memory: now, and the peak since the last reset.
long residentKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}
void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// One save of a 1 MB note that deletes 10 bytes, as ordinary typing does; each is put back untimed (an
// insertion logs nothing). Every twentieth deletion brings the bytes removed since the last copy to 200 and
// takes a copy of the whole version: the median is the ordinary save, the 99th percentile one with a copy.
// Baseline: the atomic write of the same bytes alone.
void BM_SaveTenByteDeletion(benchmark::State& state) {
    const int where = int(state.range(0));
    StoreWithNote note(where);
    NotesStore& store = note.store;
    const QString& full = note.versions.full;
    const QString& shorter = note.versions.shorter;
    const QByteArray shorterBytes = shorter.toUtf8();
    const QString baselineFile = note.dir.filePath(QStringLiteral("baseline.txt"));
    std::vector<double> saves;
    std::vector<double> writes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = store.save(shorter);
        const double ms = millisecondsSince(start);
        if (!std::holds_alternative<NotesStore::SaveOutcome>(result)) state.SkipWithError("save failed");
        saves.push_back(ms);
        state.SetIterationTime(ms / 1000);
        store.save(full);
        const auto writeStart = std::chrono::steady_clock::now();
        DataFiles::writeAtomically(baselineFile, shorterBytes);
        writes.push_back(millisecondsSince(writeStart));
    }
    report(state, std::string("save ") + nameOf(where), saves, writes);
    state.SetLabel(isTmpfs(folderOf(where)) ? "tmpfs" : "not tmpfs");
}
BENCHMARK(BM_SaveTenByteDeletion)->Apply(onTmpfsAndDisk);

// What a save needs in memory above what the store and the editor hold. Runs last: it makes large buffers
// come and go with mmap for the rest of the process, so that the resident peak sees each of them.
void BM_SavePeakMemory(benchmark::State& state) {
    StoreWithNote note(kTmpfs);
    NotesStore& store = note.store;
    const QString& full = note.versions.full;
    const QString& shorter = note.versions.shorter;
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    double peak = 0;
    for (auto _ : state) {
        store.load();
        const long before = residentKilobytes("VmRSS:");
        resetPeakResident();
        store.save(shorter);
        peak = std::max(peak, double(residentKilobytes("VmHWM:") - before) / 1024);
        store.save(full);
    }
    state.counters["peak_extra_MB"] = peak;
    medians()["peak"] = peak;
}

// A flush at quit: the editor's text read from its source, handed to the queue and saved before the call
// returns. Edits alternate between a 10-byte deletion and putting it back.
void BM_FlushAtQuit(benchmark::State& state) {
    const int where = int(state.range(0));
    QTemporaryDir dir(folderOf(where) + QStringLiteral("/notes-bench-XXXXXX"));
    NotesAutosave autosave(std::make_shared<NotesStore>(dir.path()), 500ms);
    const TwoVersions versions;
    const QString& full = versions.full;
    const QString& shorter = versions.shorter;
    autosave.load();
    autosave.schedule([&] { return full; });
    autosave.flush();
    std::vector<double> flushes;
    bool deletion = true;
    for (auto _ : state) {
        const QString& next = deletion ? shorter : full;
        autosave.schedule([&next] { return next; });
        const auto start = std::chrono::steady_clock::now();
        if (autosave.flush()) state.SkipWithError("flush failed");
        const double ms = millisecondsSince(start);
        flushes.push_back(ms);
        state.SetIterationTime(ms / 1000);
        deletion = !deletion;
    }
    report(state, std::string("flush ") + nameOf(where), flushes);
}
BENCHMARK(BM_FlushAtQuit)->Apply(onTmpfsAndDisk);

// What each keystroke costs: handing over the source while the delay runs (the text is not read).
void BM_ScheduleAKeystroke(benchmark::State& state) {
    QTemporaryDir dir(folderOf(kTmpfs) + QStringLiteral("/notes-bench-XXXXXX"));
    NotesAutosave autosave(std::make_shared<NotesStore>(dir.path()), 500ms);
    autosave.load();
    const QString full = megabyteOfNotes();
    for (auto _ : state) autosave.schedule([&full] { return full; });
    autosave.flush();
}
BENCHMARK(BM_ScheduleAKeystroke)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SavePeakMemory)->Iterations(20)->Unit(benchmark::kMillisecond);

void printSummary() {
    auto& m = medians();
    auto figure = [&](const std::string& name) { return m.count(name) ? m[name] : -1.0; };
    const double tmpfs = figure("save tmpfs");
    const double disk = figure("save disk");
    std::printf("\nsave of a 1 MB note with a 10-byte deletion: tmpfs %.2f ms (target <= 5 ms: %s; the atomic write "
                "alone %.2f ms), disk %.2f ms (the fsyncs' share %.2f ms)\n",
                tmpfs, tmpfs >= 0 && tmpfs <= 5 ? "met" : "NOT met", figure("save tmpfs baseline"), disk,
                disk - tmpfs);
    const double flushTmpfs = figure("flush tmpfs");
    const double flushDisk = figure("flush disk");
    std::printf("flush at quit of 1 MB: tmpfs %.2f ms, disk %.2f ms (target <= 20 ms: %s)\n", flushTmpfs, flushDisk,
                flushDisk >= 0 && flushDisk <= 20 ? "met" : "NOT met");
    std::printf("memory a save needs above what is held: %.2f MB for a 1 MB note (target: at most 2 MB, the new "
                "bytes and the disk version; a file that holds what was saved last is not read into a copy)\n",
                figure("peak"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
