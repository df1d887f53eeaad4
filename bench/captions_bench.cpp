// Caption cost on large transcripts: only the tail may be read, whatever the file's size.
#include "CobaltineKit/Agents/LiveCaption.h"
#include "CobaltineKit/Agents/LiveCaptionCache.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace cobaltine;

namespace {

// Times the building of captions from two generated transcripts of about 50 MB, one with requests
// all through it and one with none near its end, and then repeated lookups through a cache. The
// files are written when a benchmark first asks for the fixture, before its timed loop starts, and
// the later benchmarks share them.
constexpr qint64 transcriptBytes = 50 * 1024 * 1024;

// Compact JSON escapes line breaks inside strings, so each object takes exactly one line.
QByteArray line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

// A day of agent work: requests, answers, tool calls and bulky tool results.
QByteArray workBlock(int n, bool withRequest) {
    QByteArray block;
    if (withRequest) {
        block +=
            line({{"type", "user"},
                  {"message", QJsonObject{{"role", "user"},
                                          {"content", QStringLiteral("request %1: tidy up the importer").arg(n)}}}});
    }
    // 49 characters repeated 40 times make 1,960, and about 2,000 bytes once the line breaks are
    // escaped. Six such results bring a block to more than 12 KB.
    const QString code = QStringLiteral("    let value = compute(input, options); // line\n").repeated(40);
    for (int i = 0; i < 6; ++i) {
        const QJsonObject text{{"type", "text"}, {"text", QStringLiteral("Looking at the importer, step %1.").arg(i)}};
        const QJsonObject tool{
            {"type", "tool_use"}, {"name", "Read"}, {"input", QJsonObject{{"file_path", "/src/importer.rs"}}}};
        block += line({{"type", "assistant"}, {"message", QJsonObject{{"content", QJsonArray{text, tool}}}}});
        const QJsonObject result{{"type", "tool_result"}, {"content", code}};
        // Tool results also have the type "user", but their content is an array and not a text, so
        // a reader cannot find a request by the type alone.
        block += line({{"type", "user"}, {"message", QJsonObject{{"content", QJsonArray{result}}}}});
    }
    return block;
}

// Writes a transcript of about 50 MB; with `quietTail`, the last 2 MB hold no request.
QString writeTranscript(const QTemporaryDir& dir, const char* name, bool quietTail) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    qint64 written = 0;
    for (int n = 0; written < transcriptBytes; ++n) {
        // Decided from the size before the block is written. The last block with a request starts
        // below 48 MB and has the request as its first line, so the tail stays free of them.
        const bool request = !quietTail || written < transcriptBytes - 2 * 1024 * 1024;
        written += file.write(workBlock(n, request));
    }
    return path;
}

struct Fixture {
    // Must stay the first member: the two paths are initialised from it in order of declaration.
    QTemporaryDir dir;
    QString busy = writeTranscript(dir, "busy.jsonl", false);
    QString quiet = writeTranscript(dir, "quiet.jsonl", true);
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void captionOf(benchmark::State& state, const QString& path) {
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        auto caption = LiveCaption::build(AgentKind::claude, path, size);
        // A missing caption marks the benchmark as failed, so a quick empty answer cannot pass for
        // a good time.
        if (!caption) state.SkipWithError("no caption");
        benchmark::DoNotOptimize(caption);
    }
    state.counters["file_MB"] = double(size) / (1024 * 1024);
}

void BM_CaptionOf50MBTranscript(benchmark::State& state) { captionOf(state, fixture().busy); }

// The last 512 KiB hold no request, so the last 8 MiB are searched too.
void BM_CaptionOf50MBTranscriptWithQuietTail(benchmark::State& state) { captionOf(state, fixture().quiet); }

// An unchanged transcript costs one stat.
void BM_CachedCaptionOfUnchangedTranscript(benchmark::State& state) {
    Fixture& f = fixture();
    const QString projects = f.dir.filePath(QStringLiteral("projects"));
    QDir().mkpath(projects + QStringLiteral("/-p"));
    // A link places the transcript in a projects folder without copying 50 MB. When the library
    // calls this function again with more iterations, the link already exists and the call changes
    // nothing.
    QFile::link(f.busy, projects + QStringLiteral("/-p/busy.jsonl"));
    // New for every call, so the first iteration starts with an empty cache and the later ones ask
    // for the same unchanged file.
    LiveCaptionCache cache;
    for (auto _ : state) {
        auto caption = cache.caption(AgentKind::claude, QStringLiteral("busy"), projects, QString());
        if (!caption) state.SkipWithError("no caption");
        benchmark::DoNotOptimize(caption);
    }
    state.counters["parses"] = cache.parses();
}

}  // namespace

BENCHMARK(BM_CaptionOf50MBTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptionOf50MBTranscriptWithQuietTail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedCaptionOfUnchangedTranscript)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
