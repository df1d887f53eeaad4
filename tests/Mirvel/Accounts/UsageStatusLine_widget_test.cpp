// The whole road of a status line: the real hook helper in status-line mode, the relay socket, the usage
// bookkeeper on the main thread, "usage.json" and the pill, and the pill again after a restart.

#include "Mirvel/Accounts/UsagePillView.h"

#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookFile.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Relay/HookRelayServer.h"

#include "support/Files.h"
#include "support/HookTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

// A fixed zone in which it is about ten in the morning now, so a reset two hours ahead falls on the same day.
QTimeZone morningZone() {
    const qint64 utcSeconds = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
    qint64 offset = 10 * 3600 - utcSeconds;
    if (offset > 12 * 3600) offset -= 24 * 3600;
    if (offset < -12 * 3600) offset += 24 * 3600;
    return QTimeZone(int(offset / 900 * 900));
}

struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stamp(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_mtim};
}

class UsageStatusLine : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data = dir.filePath("data");
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        data, std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};
    ConsoleRecord claude;
    QTimeZone zone = morningZone();
    ThemePalette palette = ThemeCatalog::palette(std::nullopt, true);

    std::unique_ptr<UsageBookkeeper> startKeeper() {
        auto keeper = std::make_unique<UsageBookkeeper>(
            &accounts, [this](const QUuid& id) { return id == claude.id ? &claude : nullptr; });
        keeper->loadUsage(data);
        return keeper;
    }
    UsageViewContext context() {
        return {{}, zone, QLocale(QLocale::English, QLocale::UnitedKingdom), [this] { return palette; }};
    }

    // Claude Code's status-line input, piped through the real helper as Claude Code would run it.
    void pipeStatusLine(const std::string& socket, const std::string& input) {
        const hooktest::RunResult run =
            hooktest::runProgram({MIRVEL_TQ_HOOK, "claude", "statusline"},
                                 {{"COBALTINE_CONSOLE_ID", claude.id.toString(QUuid::WithoutBraces).toStdString()},
                                  {"COBALTINE_SOCKET", socket},
                                  {"COBALTINE_STATUSLINE_COMMAND", std::nullopt}},
                                 input);
        ASSERT_EQ(run.exitStatus, 0);
    }
};

std::string rateLimits(int fiveHour, qint64 resetsAt) {
    return R"({"model":{"display_name":"Opus"},"rate_limits":{"five_hour":{"used_percentage":)" +
           std::to_string(fiveHour) + R"(,"resets_at":)" + std::to_string(resetsAt) +
           R"(},"seven_day":{"used_percentage":7}}})";
}

}  // namespace

TEST_F(UsageStatusLine, ALiveClaudeConsolesLineReachesThePillAndTheFileAndOutlivesARestart) {
    claude.id = QUuid::createUuid();
    claude.agent = AgentKind::claude;
    std::unique_ptr<UsageBookkeeper> keeper = startKeeper();
    int filed = 0;
    QObject::connect(keeper.get(), &UsageBookkeeper::usageChanged, [&] { ++filed; });
    const std::string socket = dir.filePath("run/tq.sock").toStdString();
    HookRelayServer relay(
        QString::fromStdString(socket), [](const HookMessage&) {}, keeper->statusHandler());
    relay.start();
    QWidget window;
    auto* pill = new UsagePillView(*keeper, context(), &window);
    window.show();
    EXPECT_FALSE(pill->isVisible());

    const QDateTime resetsAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 7200, Qt::UTC);
    const std::string frame = rateLimits(42, resetsAt.toSecsSinceEpoch());
    ASSERT_NO_FATAL_FAILURE(pipeStatusLine(socket, frame));
    ASSERT_TRUE(pumpUntil([&] { return pill->isVisible(); }));
    EXPECT_EQ(pill->accessibleName(), "Main 42% 5h · 7% wk");

    const QString path = data + "/" + UsageBookFile::fileName;
    const QJsonObject json = QJsonDocument::fromJson(testsupport::readBytes(path)).object();
    EXPECT_EQ(json.value("v"), QJsonValue(1));
    const QJsonArray entries = json.value("accounts").toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject main = entries[0].toObject();
    EXPECT_FALSE(main.contains("account"));
    EXPECT_EQ(main.value("fiveHour").toObject(),
              (QJsonObject{{"percent", 42}, {"resetsAt", resetsAt.toString(Qt::ISODate)}}));
    EXPECT_EQ(main.value("sevenDay").toObject(), (QJsonObject{{"percent", 7}}));
    EXPECT_EQ(main.value("modelScoped"), QJsonArray());

    // The same frame again is filed but writes nothing.
    const FileStamp before = stamp(path);
    const int filedBefore = filed;
    ASSERT_NO_FATAL_FAILURE(pipeStatusLine(socket, frame));
    ASSERT_TRUE(pumpUntil([&] { return filed > filedBefore; }));
    EXPECT_TRUE(stamp(path) == before) << "usage.json was rewritten";

    ASSERT_NO_FATAL_FAILURE(pipeStatusLine(socket, rateLimits(97, resetsAt.toSecsSinceEpoch())));
    const QString when = resetsAt.toTimeZone(zone).toString("HH:mm");
    ASSERT_TRUE(pumpUntil([&] { return pill->accessibleName() == "Main 97% 5h → " + when; }))
        << pill->accessibleName().toStdString();
    EXPECT_EQ(pill->pieces()[0].color, UsageViewContext::color(palette.error));
    relay.stop();

    // After a restart the stored values show before any status line.
    delete pill;
    keeper = startKeeper();
    UsagePillView again(*keeper, context(), &window);
    EXPECT_EQ(again.accessibleName(), "Main 97% 5h → " + when);
    EXPECT_FALSE(again.isHidden());
}
