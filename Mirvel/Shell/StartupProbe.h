#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

namespace mirvel {

class AppModel;
class BoardScrollView;

// Logs, in "mirvel.startup", how long the launch took: when the login shell's search path was known and when the
// board first painted a frame showing every card of the project it opened. One line each, once per run; the
// start-up benchmark reads them. Made by the entry; main thread.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    // The moment the process began its work, as early in `main` as possible.
    static void markProcessStart();
    static qint64 elapsedMs();

    StartupProbe(AppModel& model, BoardScrollView* board, QObject* parent = nullptr);

    // Before the model starts: reports when the search path becomes known.
    void watchSearchPath();

Q_SIGNALS:
    // Once, with the first painted frame that shows every card of the opened project.
    void framed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkFrame();

    AppModel& m_model;
    QPointer<BoardScrollView> m_board;
    bool m_framed = false;
    bool m_checkQueued = false;
};

}  // namespace mirvel
