#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace cobaltine {

// One rate-limit window of one account: the share already used and, when known, when it resets.
struct UsageWindow {
    int percent = 0;  // 0...100
    std::optional<QDateTime> resetsAt;

    UsageWindow() = default;
    UsageWindow(int percent, std::optional<QDateTime> resetsAt) : percent(percent), resetsAt(std::move(resetsAt)) {}

    bool operator==(const UsageWindow& other) const { return percent == other.percent && resetsAt == other.resetsAt; }
};

// A window that applies to one model or model family only.
struct ScopedUsageWindow {
    QString label;  // 1...40 user-perceived characters
    UsageWindow window;

    ScopedUsageWindow() = default;
    ScopedUsageWindow(QString label, UsageWindow window) : label(std::move(label)), window(std::move(window)) {}

    bool operator==(const ScopedUsageWindow& other) const = default;
};

// What one status line said about usage. Parsing is forgiving: anything unusable only leaves its window out.
struct UsageSnapshot {
    static constexpr int maxModelScoped = 4;
    static constexpr int maxLabelLength = 40;

    std::optional<UsageWindow> fiveHour;
    std::optional<UsageWindow> sevenDay;
    std::vector<ScopedUsageWindow> modelScoped;

    UsageSnapshot() = default;
    UsageSnapshot(std::optional<UsageWindow> fiveHour, std::optional<UsageWindow> sevenDay,
                  std::vector<ScopedUsageWindow> modelScoped)
        : fiveHour(std::move(fiveHour)), sevenDay(std::move(sevenDay)), modelScoped(std::move(modelScoped)) {}

    bool operator==(const UsageSnapshot& other) const = default;

    bool hasAnyWindow() const { return fiveHour || sevenDay || !modelScoped.empty(); }

    // Reads the "rate_limits" member of a status-line input object; never fails.
    static UsageSnapshot parse(const QJsonObject& statusLine);

    static std::optional<UsageWindow> readWindow(const QJsonValue& value, const QString& percentKey);
    static std::optional<int> readPercent(const QJsonValue& value);
    static std::optional<QDateTime> readResetTime(const QJsonValue& value);
    // Drops control and format characters, trims separators, keeps the first 40 grapheme clusters.
    static QString cleanLabel(const QString& text);
};

}  // namespace cobaltine
