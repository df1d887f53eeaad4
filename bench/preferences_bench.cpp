/*
 * Times loading and saving the whole preferences record through a defaults store kept in a
 * temporary folder, and resolving a theme from in-memory preferences, with setup and the final
 * synchronize left outside the timed loops.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace cobaltine;

// The theme store reads and writes the whole record on the main thread at every change.

static void BM_LoadPreferences(benchmark::State& state) {
    QTemporaryDir dir;
    auto defaults = UserDefaults::open(dir.filePath("preferences.json"));
    MirvelPreferences().save(*defaults);
    // Adds other.key0 to other.key19, so the load reads from a store that also holds unrelated
    // keys.
    for (int i = 0; i < 20; ++i) defaults->set(QStringLiteral("other.key%1").arg(i), qint64(i));
    for (auto _ : state) benchmark::DoNotOptimize(MirvelPreferences::load(*defaults));
    // Must run before the function returns, when the destructor of dir removes the folder.
    defaults->synchronize();
}
BENCHMARK(BM_LoadPreferences);

// Alternating records so every save changes something and schedules a write.
static void BM_SavePreferences(benchmark::State& state) {
    QTemporaryDir dir;
    auto defaults = UserDefaults::open(dir.filePath("preferences.json"));
    MirvelPreferences a;
    MirvelPreferences b;
    b.terminal.fontSize = 14;
    bool flip = false;
    for (auto _ : state) {
        (flip ? a : b).save(*defaults);
        // flip starts false, so the saves go b, a, b, a.
        flip = !flip;
    }
    defaults->synchronize();
}
BENCHMARK(BM_SavePreferences);

static void BM_ResolveTheme(benchmark::State& state) {
    AppearancePrefs prefs;
    prefs.mode = AppearanceMode::light;
    prefs.keepTerminalsDark = true;
    for (auto _ : state) benchmark::DoNotOptimize(ThemeResolver::resolve(prefs, false));
}
BENCHMARK(BM_ResolveTheme);

BENCHMARK_MAIN();
