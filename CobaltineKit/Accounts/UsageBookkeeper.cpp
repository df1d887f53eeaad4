/*
 * Carries status lines into the usage book and the book to its file. A line that comes in through
 * the status handler is queued to the application object's thread, matched to its console, filed
 * under that console's account and saved if the book changed. Until a load has named the folder,
 * saving does nothing.
 */
#include "CobaltineKit/Accounts/UsageBookkeeper.h"

#include "CobaltineKit/Base/Log.h"

#include "CobaltineKit/Accounts/UsageBookFile.h"

#include <QCoreApplication>

namespace cobaltine {

UsageBookkeeper::UsageBookkeeper(ClaudeAccountsModel* accounts, ConsoleLookup console, Clock now, QObject* parent)
    : QObject(parent), m_accounts(accounts), m_console(std::move(console)), m_now(std::move(now)) {
    // now() and loadUsage call the clock without checking it, and calling an empty std::function
    // throws.
    if (!m_now) m_now = [] { return QDateTime::currentDateTimeUtc(); };
    if (m_accounts) connect(m_accounts, &ClaudeAccountsModel::accountsChanged, this, &UsageBookkeeper::accountsChanged);
}

void UsageBookkeeper::setUsage(UsageBook book) {
    if (book == m_usage) return;
    m_usage = std::move(book);
    Q_EMIT usageChanged();
}

void UsageBookkeeper::recordUsage(const StatusLineMessage& message, const QDateTime& now) {
    const ConsoleRecord* console = m_console ? m_console(message.consoleId) : nullptr;
    if (!console || console->agent != AgentKind::claude) return;
    // A full copy, because record changes the book in place and the comparison below needs the
    // earlier state.
    const UsageBook before = m_usage;
    m_usage.record(message.snapshot, console->claudeAccountId, now);
    // Emitted even when the numbers stayed the same, unlike in setUsage, and before the save, so
    // observers don't wait for the disk.
    Q_EMIT usageChanged();
    if (m_usage != before) saveUsage();
}

void UsageBookkeeper::saveUsage() {
    if (!m_usageRoot) return;
    if (const std::optional<StoreError> error = UsageBookFile::save(m_usage, *m_usageRoot))
        qCCritical(logUsage).noquote()
            << QStringLiteral("Couldn't save %1: %2").arg(UsageBookFile::fileName, error->localizedDescription());
}

void UsageBookkeeper::loadUsage(const QString& dataFolder) {
    // Set ahead of the return below, so later saves have a folder even when the file is not read.
    m_usageRoot = dataFolder;
    // Lines filed before the load are newer than the file.
    if (!m_usage.order.empty()) return;
    setUsage(UsageBookFile::load(dataFolder, m_now()));
}

std::vector<std::optional<QUuid>> UsageBookkeeper::usageAccountIds() const {
    std::vector<std::optional<QUuid>> ids{std::nullopt};
    if (m_accounts)
        for (const ClaudeAccount& account : m_accounts->accounts()) ids.push_back(account.id);
    return ids;
}

QString UsageBookkeeper::accountName(const std::optional<QUuid>& account) const {
    // The QPointer turns null once the model is destroyed, which leaves the main name as the
    // answer.
    if (!m_accounts) return ClaudeAccountStore::mainName;
    return m_accounts->store()->accountName(account);
}

std::function<void(const StatusLineMessage&)> UsageBookkeeper::statusHandler() {
    // Holds a QPointer instead of a bare this, and the queued call copies the message, since the
    // bookkeeper and the caller's message may both be gone when it runs.
    return [self = QPointer<UsageBookkeeper>(this)](const StatusLineMessage& message) {
        // The application object outlives the relay; the bookkeeper is looked at only on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, message] {
                if (self) self->recordUsage(message, self->now());
            },
            Qt::QueuedConnection);
    };
}

}  // namespace cobaltine
