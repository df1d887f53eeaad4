#pragma once

#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

namespace testsupport {

// The critical messages of one logging category ("mirvel.usage", …) while it lives. One at a time.
class CriticalLog {
public:
    explicit CriticalLog(const char* category) : m_category(category) {
        s_current = this;
        m_previous = qInstallMessageHandler(&CriticalLog::handle);
    }
    ~CriticalLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CriticalLog(const CriticalLog&) = delete;
    CriticalLog& operator=(const CriticalLog&) = delete;

    const QStringList& entries() const { return m_entries; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (s_current && type == QtCriticalMsg && context.category &&
            std::strcmp(context.category, s_current->m_category) == 0)
            s_current->m_entries.append(message);
    }
    static inline CriticalLog* s_current = nullptr;
    const char* m_category;
    QStringList m_entries;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace testsupport
