// The usage meters in the application model: status lines of live Claude consoles reach the usage book on the
// main thread; the book is loaded once at start-up and saved when a line changed it.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QCoreApplication>

namespace mirvel {

using namespace cobaltine;

void AppModel::routeStatusLine(QPointer<AppModel> model, const StatusLineMessage& message) {
    // The application object outlives every model, so the task always runs; the model may not. The time is
    // read when the line is handled, not when it arrived.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [model, message] {
            if (model) model->recordUsage(message, model->m_usageBookkeeper->now());
        },
        Qt::QueuedConnection);
}

const UsageBook& AppModel::usage() const { return m_usageBookkeeper->usage(); }

const std::optional<QString>& AppModel::usageRoot() const { return m_usageBookkeeper->usageRoot(); }

void AppModel::recordUsage(const StatusLineMessage& message, const QDateTime& now) {
    m_usageBookkeeper->recordUsage(message, now);
}

void AppModel::saveUsage() { m_usageBookkeeper->saveUsage(); }

void AppModel::loadUsage() {
    // The practice board keeps no usage.
    if (isPractice()) return;
    m_usageBookkeeper->loadUsage(m_store->root());
}

std::vector<std::optional<QUuid>> AppModel::usageAccountIds() const { return m_usageBookkeeper->usageAccountIds(); }

}  // namespace mirvel
