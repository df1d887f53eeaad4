// Usage meter figures: filing one status line (decode the frame, read its usage, record it in the book and
// compare, without the file write) for 50 consoles on 5 accounts, target <= 50 us per line, shown beside a
// bare JSON parse of the same frame; the save of a 10-account "usage.json"; and the pill's segments and the
// popover's details for 10 accounts, target <= 200 us.

#include "CobaltineKit/Accounts/UsageBookFile.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Accounts/UsagePresenter.h"

#include <QHash>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace cobaltine;

namespace {

// A fixed clock: reset times and record ages come out the same in each run, whatever the day.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'772'625'600, Qt::UTC);

// A frame as tq-hook sends it: Claude Code's whole status-line object, of which only "rate_limits" is read.
QByteArray statusFrame(const QUuid& console, int fiveHour, int sevenDay) {
    const QByteArray id = console.toString(QUuid::WithoutBraces).toUtf8();
    // Two hours ahead, shared by the five-hour and the model window; the seven-day window carries
    // no reset time.
    const QByteArray reset = QByteArray::number(kNow.toSecsSinceEpoch() + 7200);
    return R"({"v":1,"consoleId":")" + id +
           R"(","agent":"claude","kind":"status","payload":{)"
           R"("hook_event_name":"Status","session_id":"0b3c6f9e-1d2a-4c55-9a4e-7b0f2d1c9e88",)"
           R"("transcript_path":"/home/ada/.claude/projects/-home-ada-mirvel/0b3c6f9e.jsonl",)"
           R"("cwd":"/home/ada/projects/mirvel","model":{"id":"claude-opus-4-1","display_name":"Opus 4.1"},)"
           R"("workspace":{"current_dir":"/home/ada/projects/mirvel","project_dir":"/home/ada/projects/mirvel"},)"
           R"("version":"2.1.0","output_style":{"name":"default"},"cost":{"total_cost_usd":0.42,)"
           R"("total_duration_ms":734000,"total_api_duration_ms":212000,"total_lines_added":120,"total_lines_removed":31},)"
           R"("exceeds_200k_tokens":false,"rate_limits":{"five_hour":{"used_percentage":)" +
           QByteArray::number(fiveHour) + R"(,"resets_at":)" + reset + R"(},"seven_day":{"used_percentage":)" +
           QByteArray::number(sevenDay) + R"(},"model_scoped":[{"display_name":"Opus","utilization":12,"resets_at":)" +
           reset + "}]}}}";
}

// Fifty consoles spread evenly over five accounts, ten each, and four frames per console, 200 in
// all. The frames stand in console order, so neighbouring groups belong to different accounts.
struct Fleet {
    QHash<QUuid, ConsoleRecord> consoles;
    std::vector<QByteArray> frames;

    Fleet() {
        std::vector<QUuid> accounts;
        for (int i = 0; i < 5; ++i) accounts.push_back(QUuid::createUuid());
        for (int i = 0; i < 50; ++i) {
            ConsoleRecord record;
            record.id = QUuid::createUuid();
            record.agent = AgentKind::claude;
            record.claudeAccountId = accounts[size_t(i % 5)];
            // The hash is complete once the constructor ends and is not changed after, which keeps
            // the record pointers handed to the bookkeeper valid.
            consoles.insert(record.id, record);
            // Most lines repeat what the book holds; some raise a percent.
            for (int step = 0; step < 4; ++step) frames.push_back(statusFrame(record.id, 30 + i % 7 + step, 9));
        }
    }
};

// Runs the decoder and the bookkeeper over the fleet's frames in turn. The bookkeeper finds a
// console through the lambda, which returns a pointer into the fleet's hash, or null for an
// unknown id; the fleet is declared first so that it outlives the keeper.
void StatusLineFiled(benchmark::State& state) {
    Fleet fleet;
    UsageBookkeeper keeper(nullptr, [&](const QUuid& id) {
        const auto it = fleet.consoles.constFind(id);
        return it == fleet.consoles.constEnd() ? nullptr : &*it;
    });
    // The baseline: parsing the same frames as JSON and nothing more.
    const auto start = std::chrono::steady_clock::now();
    // One pass over all 200 frames outside the timed loop; the total is divided by the frame count
    // to give a mean per frame.
    for (const QByteArray& frame : fleet.frames) benchmark::DoNotOptimize(QJsonDocument::fromJson(frame));
    const double parseNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        double(fleet.frames.size());

    size_t next = 0;
    for (auto _ : state) {
        const std::optional<StatusLineMessage> message = StatusLineMessageDecoder::decode(fleet.frames[next]);
        keeper.recordUsage(*message, kNow);
        // Wraps to the first frame after the last, so the loop may run any number of times. From
        // the second round on, the book already holds values from the round before.
        next = (next + 1) % fleet.frames.size();
    }
    // In nanoseconds, while the benchmark's own time is shown in microseconds: 10000 here compares
    // with 10 there.
    state.counters["bareParseNs"] = parseNs;
    state.counters["accounts"] = double(keeper.usage().order.size());
}
BENCHMARK(StatusLineFiled)->Unit(benchmark::kMicrosecond);

// Fills ids as well as the book: first the entry without an id, then nine random ones. Callers
// pass the same list on to the presenter, so its ids match those recorded.
UsageBook tenAccounts(std::vector<std::optional<QUuid>>& ids) {
    UsageBook book;
    ids = {std::nullopt};
    for (int i = 0; i < 9; ++i) ids.push_back(QUuid::createUuid());
    for (size_t i = 0; i < ids.size(); ++i) {
        // Spreads the percentages: p runs from 0 to 99 in steps of 11, and the remainders keep
        // derived values in range. For i = 4, p is 44 and the seven-day figure is 132 % 101 = 31.
        const int p = int(i) * 11;
        // The five-hour resets lie one minute apart and the records five minutes apart, so the
        // last account resets in 69 minutes and was recorded 45 minutes ago. The Sonnet window has
        // no reset time, which brings that case into the presenter's work too.
        book.record(UsageSnapshot(UsageWindow(p % 101, kNow.addSecs(3600 + qint64(i) * 60)),
                                  UsageWindow((p * 3) % 101, kNow.addDays(3)),
                                  {ScopedUsageWindow("Opus", UsageWindow(p % 97, kNow.addDays(2))),
                                   ScopedUsageWindow("Sonnet", UsageWindow(99, std::nullopt))}),
                    ids[i], kNow.addSecs(-qint64(i) * 300));
    }
    return book;
}

void SaveTenAccounts(benchmark::State& state) {
    QTemporaryDir dir;
    std::vector<std::optional<QUuid>> ids;
    const UsageBook book = tenAccounts(ids);
    // Each iteration saves the same book to the same folder, so all but the first meet the file of
    // an earlier save. A true result from save means failure and ends the run with an error.
    for (auto _ : state)
        if (UsageBookFile::save(book, dir.path())) state.SkipWithError("save failed");
}
BENCHMARK(SaveTenAccounts)->Unit(benchmark::kMicrosecond);

void SegmentsAndDetails(benchmark::State& state) {
    std::vector<std::optional<QUuid>> ids;
    const UsageBook book = tenAccounts(ids);
    // A fixed offset of one hour and a fixed locale keep the formatted texts independent of the
    // machine's settings.
    const UsagePresenter::Moment moment{kNow, QTimeZone(3600), QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // An account without an id is called "Main". The others get the first eight characters of the
    // braced form: the opening brace and seven hex digits.
    const UsagePresenter::NameFunction name = [](const std::optional<QUuid>& id) {
        return id ? id->toString().left(8) : QStringLiteral("Main");
    };
    // One iteration makes both the segments and the details, so the reported time is their sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(UsagePresenter::segments(book, ids, name, moment));
        benchmark::DoNotOptimize(UsagePresenter::details(book, ids, name, moment));
    }
}
BENCHMARK(SegmentsAndDetails)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
