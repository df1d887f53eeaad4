#pragma once

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/UsageBook.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Relay/HookMessage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace cobaltine {

// The application model's usage meters: files each status line of a live Claude console in the usage book
// under the console's account, saves "usage.json" when that changed the book, loads it once at start-up and
// says which accounts the usage views may show. The application model owns one and gives the relay its
// `statusHandler`. Lives on the main thread; only the status handler may be called from another thread.
class UsageBookkeeper : public QObject {
    Q_OBJECT

public:
    // The record of the live console with that identity, or null when none runs here. Main thread.
    using ConsoleLookup = std::function<const ConsoleRecord*(const QUuid& consoleId)>;
    using Clock = std::function<QDateTime()>;

    UsageBookkeeper(ClaudeAccountsModel* accounts, ConsoleLookup console, Clock now = {}, QObject* parent = nullptr);

    const UsageBook& usage() const { return m_usage; }
    // Replaces the whole book; observers hear of it only when it differs.
    void setUsage(UsageBook book);
    // Where "usage.json" lives: none until loadUsage ran (never on the practice board).
    const std::optional<QString>& usageRoot() const { return m_usageRoot; }

    // Files the snapshot under the console's account and saves when the book changed. A line for a console
    // that doesn't run here, or that doesn't run Claude Code, changes nothing. Observers hear of every line
    // that is filed.
    void recordUsage(const StatusLineMessage& message, const QDateTime& now);
    // Writes the book to the usage folder, if there is one; a failure is logged, never shown.
    void saveUsage();
    // Sets the usage folder and reads the book from it, unless lines were filed before.
    void loadUsage(const QString& dataFolder);

    // Main (none), then every account of the accounts model, in its order; read afresh each time.
    std::vector<std::optional<QUuid>> usageAccountIds() const;
    // The account's name for the usage views; "Main" for none and for an account that is gone.
    QString accountName(const std::optional<QUuid>& account) const;
    QDateTime now() const { return m_now(); }

    // The relay's status-line callback: callable on any thread, it hands the message to the main thread,
    // where it is filed with the time it is handled, or dropped when this bookkeeper is gone.
    std::function<void(const StatusLineMessage&)> statusHandler();

Q_SIGNALS:
    void usageChanged();
    // The accounts the views may show, or their names, changed.
    void accountsChanged();

private:
    QPointer<ClaudeAccountsModel> m_accounts;
    ConsoleLookup m_console;
    Clock m_now;
    UsageBook m_usage;
    std::optional<QString> m_usageRoot;
};

}  // namespace cobaltine
