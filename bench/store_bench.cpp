#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace cobaltine;

namespace {

// A board as people use it all day: a dozen consoles.
Workspace dozenBoard(const QString& name) {
    Workspace ws = Workspace::create(name, "/home/ada/projects/mirvel");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'770'000'000, Qt::UTC);
    for (int i = 0; i < 12; ++i) {
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.name = QStringLiteral("Claude %1").arg(i + 1);
        console.frame = BoardRect{(i % 4) * 800.0, (i / 4) * 440.0, 760, 420, {}};
        console.cwd = ws.projectPath;
        console.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        console.createdAt = now;
        ws.consoles.append(console);
    }
    return ws;
}

// One debounced save: encode, write a temporary file, sync it and put it in place.
void BM_SaveBoard(benchmark::State& state) {
    QTemporaryDir dir;
    WorkspaceStore store(dir.path());
    const Workspace board = dozenBoard("Board");
    for (auto _ : state)
        if (store.save(board)) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveBoard)->Unit(benchmark::kMillisecond);

// Opening a project with ten boards.
void BM_LoadProject(benchmark::State& state) {
    QTemporaryDir dir;
    WorkspaceStore store(dir.path());
    for (int i = 0; i < 10; ++i) store.save(dozenBoard(QStringLiteral("Board %1").arg(i)));
    for (auto _ : state) benchmark::DoNotOptimize(store.load("/home/ada/projects/mirvel"));
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// Opening a project: the recent list read, updated and written back.
void BM_NoteOpened(benchmark::State& state) {
    QTemporaryDir dir;
    WorkspaceStore store(dir.path());
    for (int i = 0; i < 20; ++i)
        store.noteOpened(QStringLiteral("/projects/%1").arg(i), QDateTime::currentDateTimeUtc());
    int n = 0;
    for (auto _ : state)
        store.noteOpened(QStringLiteral("/projects/%1").arg(n++ % 25), QDateTime::currentDateTimeUtc());
}
BENCHMARK(BM_NoteOpened)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
