#pragma once

// Transcript lines as Claude Code and Codex write them, and a rollout search that counts its calls: for the
// caption tests.

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace testsupport {

// One line of a Claude transcript: a turn of `type` ("user", "assistant") with plain text content.
inline QByteArray claudeLine(const char* type, const QString& text) {
    const QJsonObject line{{"type", QLatin1String(type)}, {"message", QJsonObject{{"content", text}}}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// One line of a Codex rollout: a message of `role` ("user", "assistant") with one text item.
inline QByteArray codexLine(const char* role, const QString& text) {
    const QJsonObject content{{"type", "input_text"}, {"text", text}};
    const QJsonObject payload{{"type", "message"}, {"role", QLatin1String(role)}, {"content", QJsonArray{content}}};
    return QJsonDocument(QJsonObject{{"type", "response_item"}, {"payload", payload}}).toJson(QJsonDocument::Compact) +
           '\n';
}

// Finds "*-<id>.jsonl" anywhere below the root, counting the searches.
struct CountingRolloutLookup {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::optional<QString> operator()(const QString& sessionId, const QString& root) const {
        ++*calls;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1Char('-') + sessionId + QLatin1String(".jsonl"))) return path;
        }
        return std::nullopt;
    }
};

}  // namespace testsupport
