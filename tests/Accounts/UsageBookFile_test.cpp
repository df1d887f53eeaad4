#include "CobaltineKit/Accounts/UsageBookFile.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>

using namespace cobaltine;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
const QUuid kWork = QUuid::fromString(QStringLiteral("6f1c2b7a-93d4-4e0b-8a51-0c7e2d9f4b13"));

class UsageBookFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(UsageBookFile::fileName); }
    UsageBook load() const { return UsageBookFile::load(dir.path(), kNow); }
    void write(const QByteArray& bytes) const { writeBytes(path(), bytes); }
    QJsonObject written() const { return QJsonDocument::fromJson(readBytes(path())).object(); }
    QStringList setAside() const {
        return QDir(dir.path()).entryList({UsageBookFile::fileName + QStringLiteral(".bak-*")}, QDir::Files);
    }
    void clearSetAside() const {
        for (const QString& name : setAside()) QFile::remove(dir.filePath(name));
    }
};

UsageBook sample() {
    UsageBook book;
    book.record(UsageSnapshot(UsageWindow(42, kNow.addSecs(7200)), UsageWindow(7, std::nullopt), {}), std::nullopt,
                kNow);
    book.record(UsageSnapshot(std::nullopt, UsageWindow(88, kNow.addDays(3)),
                              {ScopedUsageWindow(QStringLiteral("Opus"), UsageWindow(61, kNow.addDays(2)))}),
                kWork, kNow.addSecs(30));
    book.record(UsageSnapshot(), QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a")), kNow);
    return book;
}

// The book keeps its rules whatever the file held: accounts once each and all in order, percents within
// 0...100, at most four clean, distinct labels, no reset time believed past 31 days; and it saves and reads
// back unchanged.
void expectSound(const UsageBook& book, const QString& folder, const std::string& name) {
    EXPECT_EQ(book.accounts.size(), book.order.size()) << name;
    for (const UsageBook::AccountKey& account : book.order) {
        const AccountUsage* usage = book.find(account);
        ASSERT_TRUE(usage) << name;
        std::vector<UsageWindow> windows;
        if (usage->fiveHour) windows.push_back(*usage->fiveHour);
        if (usage->sevenDay) windows.push_back(*usage->sevenDay);
        EXPECT_LE(usage->modelScoped.size(), 4u) << name;
        QStringList labels;
        for (const ScopedUsageWindow& scoped : usage->modelScoped) {
            EXPECT_FALSE(scoped.label.isEmpty()) << name;
            EXPECT_EQ(UsageSnapshot::cleanLabel(scoped.label), scoped.label) << name;
            EXPECT_FALSE(labels.contains(scoped.label)) << name;
            labels << scoped.label;
            windows.push_back(scoped.window);
        }
        for (const UsageWindow& window : windows) {
            EXPECT_TRUE(window.percent >= 0 && window.percent <= 100) << name << ": " << window.percent;
            const qint64 ahead = window.resetsAt ? kNow.secsTo(*window.resetsAt) : 0;
            EXPECT_LE(ahead, UsageBook::furthestReset) << name;
        }
    }
    ASSERT_FALSE(UsageBookFile::save(book, folder)) << name;
    EXPECT_EQ(UsageBookFile::load(folder, kNow), book) << name;
}

QByteArray file(const char* accounts) { return QByteArray(R"({"v": 1, "accounts": )") + accounts + "}"; }

}  // namespace

TEST_F(UsageBookFileTest, SavesInBookOrderAndReadsBackTheSameBook) {
    const UsageBook book = sample();
    ASSERT_FALSE(UsageBookFile::save(book, dir.path()));
    EXPECT_EQ(load(), book);

    const QJsonObject json = written();
    EXPECT_EQ(json.value("v"), QJsonValue(1));
    const QJsonArray entries = json.value("accounts").toArray();
    ASSERT_EQ(entries.size(), 3);
    const QJsonObject main = entries[0].toObject();
    EXPECT_FALSE(main.contains("account")) << "Main has no account key";
    EXPECT_EQ(main.value("fiveHour").toObject(), (QJsonObject{{"percent", 42}, {"resetsAt", "2026-03-04T14:00:00Z"}}));
    EXPECT_EQ(main.value("sevenDay").toObject(), (QJsonObject{{"percent", 7}}));
    EXPECT_EQ(main.value("modelScoped"), QJsonArray());
    EXPECT_EQ(main.value("updatedAt"), QJsonValue("2026-03-04T12:00:00Z"));
    EXPECT_EQ(entries[1].toObject().value("account"), QJsonValue("6F1C2B7A-93D4-4E0B-8A51-0C7E2D9F4B13"));
    EXPECT_FALSE(entries[1].toObject().contains("fiveHour"));
    const QJsonObject empty = entries[2].toObject();
    EXPECT_EQ(empty.keys(), (QStringList{"account", "modelScoped"})) << "an account without windows or time";
    EXPECT_TRUE(readBytes(path()).contains("\n    \"accounts\": [")) << "pretty-printed";
}

TEST_F(UsageBookFileTest, FractionsOfSecondsAreDroppedOnSave) {
    UsageBook book;
    const QDateTime fraction = kNow.addMSecs(3'600'750);
    book.record(UsageSnapshot(UsageWindow(5, fraction), std::nullopt, {}), std::nullopt, kNow.addMSecs(250));
    ASSERT_FALSE(UsageBookFile::save(book, dir.path()));
    const AccountUsage main = *load().find(std::nullopt);
    EXPECT_EQ(main.fiveHour->resetsAt, kNow.addSecs(3600));
    EXPECT_EQ(main.updatedAt, kNow);
}

TEST_F(UsageBookFileTest, AnUnusableFileGivesAnEmptyBookAndIsSetAsideWhole) {
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"version 2", R"({"v": 2, "accounts": []})"},
        {"no version", R"({"accounts": []})"},
        {"not JSON", "{\"v\": 1, \"accounts\": ["},
        {"no accounts", R"({"v": 1})"},
        {"accounts null", R"({"v": 1, "accounts": null})"},
        {"a text percent", file(R"([{"fiveHour": {"percent": "42"}, "modelScoped": []}])")},
        {"a fractional percent", file(R"([{"fiveHour": {"percent": 42.5}}])")},
        {"an account that is no UUID", file(R"([{"account": "Work"}])")},
        {"a date with a fraction", file(R"([{"updatedAt": "2026-03-04T12:00:00.5Z"}])")},
        {"a label that is a number", file(R"([{"modelScoped": [{"label": 4, "window": {"percent": 1}}]}])")},
        {"an array", "[]"},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        EXPECT_EQ(load(), UsageBook()) << c.name;
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(readBytes(dir.filePath(aside[0])), c.bytes) << c.name;
        EXPECT_FALSE(QFile::exists(path())) << c.name;
        QFile::remove(dir.filePath(aside[0]));
    }
}

TEST_F(UsageBookFileTest, AMissingOrUnreadableFileGivesAnEmptyBookAndStaysPut) {
    EXPECT_EQ(load(), UsageBook()) << "no file";
    ASSERT_TRUE(QDir(dir.path()).mkdir(UsageBookFile::fileName));
    EXPECT_EQ(load(), UsageBook()) << "a folder in its place";
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(UsageBookFileTest, LoadingRepairsWhatBreaksTheBooksRules) {
    const QByteArray far = "9999-01-01T00:00:00Z";
    const struct Case {
        const char* name;
        QByteArray accounts;
        AccountUsage main;
    } cases[] = {
        {"two entries for Main keep the first",
         R"([{"fiveHour": {"percent": 1}}, {"fiveHour": {"percent": 2}}, {"account": null, "sevenDay": {"percent": 3}}])",
         {UsageWindow(1, std::nullopt), std::nullopt, {}, std::nullopt}},
        {"percents held within 0...100",
         R"([{"fiveHour": {"percent": 130}, "sevenDay": {"percent": -4}, "modelScoped": [{"label": "Opus", "window": {"percent": 1e300}}]}])",
         {UsageWindow(100, std::nullopt),
          UsageWindow(0, std::nullopt),
          {ScopedUsageWindow("Opus", UsageWindow(100, std::nullopt))},
          std::nullopt}},
        {"blank, repeated and extra labels dropped",
         R"([{"modelScoped": [{"label": "   ", "window": {"percent": 1}}, {"label": " A\u0007", "window": {"percent": 2}},
             {"label": "A", "window": {"percent": 3}}, {"label": "B", "window": {"percent": 4}},
             {"label": "C", "window": {"percent": 5}}, {"label": "D", "window": {"percent": 6}},
             {"label": "E", "window": {"percent": 7}}]}])",
         {std::nullopt,
          std::nullopt,
          {ScopedUsageWindow("A", UsageWindow(2, std::nullopt)), ScopedUsageWindow("B", UsageWindow(4, std::nullopt)),
           ScopedUsageWindow("C", UsageWindow(5, std::nullopt)), ScopedUsageWindow("D", UsageWindow(6, std::nullopt))},
          std::nullopt}},
        {"nulls count as absent, unknown keys are ignored",
         R"([{"fiveHour": null, "sevenDay": {"percent": 9, "resetsAt": null}, "modelScoped": null, "updatedAt": null, "x": 1}])",
         {std::nullopt, UsageWindow(9, std::nullopt), {}, std::nullopt}},
        {"a reset time far ahead of the load time is dropped",
         R"([{"fiveHour": {"percent": 100, "resetsAt": ")" + far +
             R"("}, "sevenDay": {"percent": 50, "resetsAt": "2026-03-10T00:00:00Z"}, "updatedAt": "2026-03-04T11:00:00Z"}])",
         {UsageWindow(100, std::nullopt),
          UsageWindow(50, QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC)),
          {},
          kNow.addSecs(-3600)}},
    };
    for (const Case& c : cases) {
        write(file(c.accounts.constData()));
        const UsageBook book = load();
        ASSERT_EQ(book.order, (std::vector<UsageBook::AccountKey>{std::nullopt})) << c.name;
        EXPECT_EQ(*book.find(std::nullopt), c.main) << c.name;
        EXPECT_TRUE(setAside().isEmpty()) << c.name;
    }
}

TEST_F(UsageBookFileTest, ASaveThatCannotWriteSaysWhy) {
    const struct Case {
        const char* name;
        std::function<QString()> prepare;  // the folder to save into
        StoreError::Kind kind;
    } cases[] = {
        {"the folder lies under a plain file",
         [&] {
             writeBytes(dir.filePath("plain"), "x");
             return dir.filePath("plain/data");
         },
         StoreError::Kind::createFolder},
        {"a folder stands where the file goes",
         [&] {
             QDir(dir.path()).mkpath("busy/usage.json");
             return dir.filePath("busy");
         },
         StoreError::Kind::write},
    };
    for (const Case& c : cases) {
        const std::optional<StoreError> error = UsageBookFile::save(sample(), c.prepare());
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_FALSE(error->localizedDescription().isEmpty()) << c.name;
    }
    // A folder that doesn't exist yet is made, parents included.
    EXPECT_FALSE(UsageBookFile::save(sample(), dir.filePath("new/deeper")));
    EXPECT_EQ(UsageBookFile::load(dir.filePath("new/deeper"), kNow), sample());
}

TEST_F(UsageBookFileTest, HostileFilesLoadAsSoundBooks) {
    const QDir fixtures(QStringLiteral(MIRVEL_FIXTURES_DIR "/usage"));
    const QStringList names = fixtures.entryList({"*.json"}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 7);
    for (const QString& name : names) {
        write(readBytes(fixtures.filePath(name)));
        expectSound(load(), dir.filePath("again"), name.toStdString());
    }
    write(readBytes(fixtures.filePath("hostile-labels.json")));
    const UsageBook labels = load();
    ASSERT_EQ(labels.order.size(), 1u);
    QStringList kept;
    for (const ScopedUsageWindow& scoped : labels.find(std::nullopt)->modelScoped) kept << scoped.label;
    EXPECT_EQ(kept, (QStringList{"Opus", "[31mSonnet[0m", QString(40, 'S'),
                                 QString::fromUtf8("\U0001F468\U0001F469\U0001F467 family")}))
        << "control and format characters go, joiners included; repeats and a fifth label are dropped";
}

TEST_F(UsageBookFileTest, CutAndMangledFilesLoadAsSoundBooks) {
    ASSERT_FALSE(UsageBookFile::save(sample(), dir.path()));
    const QByteArray good = readBytes(path());
    // Every cut loses the closing brace.
    for (qsizetype cut = 0; cut < good.trimmed().size(); ++cut) {
        write(good.left(cut));
        EXPECT_EQ(load(), UsageBook()) << "cut at " << cut;
        clearSetAside();
    }
    std::mt19937 random(2026);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = good;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[qsizetype(random() % bytes.size())] = char(random() % 256);
        write(bytes);
        expectSound(load(), dir.filePath("again"), "round " + std::to_string(round));
        clearSetAside();
    }
}
