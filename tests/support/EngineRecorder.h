#pragma once

#include "CobaltineKit/Terminal/TerminalEngine.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

namespace testsupport {

// Everything an engine reports, in order, as text.
struct EngineRecorder {
    explicit EngineRecorder(cobaltine::TerminalEngine& engine) {
        QObject::connect(&engine, &cobaltine::TerminalEngine::titleChanged,
                         [this](const QString& t) { events << "title:" + t; });
        QObject::connect(&engine, &cobaltine::TerminalEngine::bell, [this] { events << "bell"; });
        QObject::connect(&engine, &cobaltine::TerminalEngine::reply, [this](const QByteArray& b) {
            events << "reply:" + QString::fromLatin1(b.toPercentEncoding());
        });
        QObject::connect(&engine, &cobaltine::TerminalEngine::oscSequence, [this](int code, const QByteArray& p) {
            events << QStringLiteral("osc%1:").arg(code) + QString::fromUtf8(p);
        });
        QObject::connect(&engine, &cobaltine::TerminalEngine::programStatusesChanged,
                         [this](const QList<cobaltine::ProgramStatusRecord>& list) {
                             QStringList parts;
                             for (const auto& r : list)
                                 parts << r.id + "/" + r.state + "/" + r.kind.value_or("-") + "/" +
                                              r.message.value_or("-");
                             events << "status:" + parts.join(',');
                         });
    }
    QStringList events;
};

inline QByteArray base64(const char* text) { return QByteArray(text).toBase64(); }

}  // namespace testsupport
