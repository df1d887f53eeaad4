#pragma once

// The application model on real temporary folders, with a board and cards that record what they are told.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/FleetState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/FakeAgentFolder.h"
#include "support/Files.h"
#include "support/HookTestSupport.h"
#include "support/Processes.h"
#include "support/RecordingOutput.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::readBytes;
using testsupport::writeBytes;

// A named namespace: the suite's fixture must be one class in every file of the program.
namespace appmodeltest {

inline HookEvent hookEvent(const char* name) {
    HookEvent event;
    event.name = QString::fromUtf8(name);
    return event;
}

inline constexpr const char* kChildDataDir = "MIRVEL_APP_MODEL_CHILD";

// What the model reads from its environment, kept inside the test's folder.
inline Environment quietEnvironment(const QString& home) {
    // A fixed set of variables in place of the real ones, so a test's outcome does not hang on the
    // home folder, shell or language of whoever runs it.
    return {{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/bash"}, {"LANG", "C.UTF-8"}};
}

inline AppModelSetup setupIn(const QString& home) {
    AppModelSetup setup;
    setup.environment = quietEnvironment(home);
    // The macro must expand to a string literal, because `QStringLiteral` accepts nothing else.
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    return setup;
}

// Recognises a file by inode and modification time, without reading it. Writing in place changes
// the time, and replacing the file normally changes the inode. Both time fields are compared, so
// two writes within one second can still be told apart.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

inline FileIdentity identity(const QString& path) {
    struct stat info {};
    // `lstat` looks at a symbolic link itself and not at its target. A path that cannot be
    // examined gives the all-zero identity, so two missing files compare equal.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_ino, info.st_mtim};
}

// Every file and folder below `root`, with what identifies its content.
inline std::map<QString, FileIdentity> snapshot(const QString& root) {
    std::map<QString, FileIdentity> files;
    // Hidden and system entries are included so that dot files, sockets and broken links count
    // too. `root` itself is not in the map, and linked folders are not entered. Comparing two
    // snapshots shows what was added, removed or touched.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = identity(path);
    }
    return files;
}

// A board stand-in: the camera it reports and the callbacks the model installs.
class FakeBoard : public QObject, public BoardControl {
public:
    double zoom = 1;
    QPointF centre;
    // Counts calls of `setOnCameraChange` alone; the other setters do not raise it.
    int wirings = 0;
    // The callbacks are empty until the model installs them, and calling an empty one throws, so
    // tests assert that they are set before using them.
    std::function<void()> cameraChange;
    std::function<void(BoardGesture)> gesture;
    std::function<void(ConsoleCardHandle*)> typed;

    double magnification() const override { return zoom; }
    QPointF centerPoint() const override { return centre; }
    void setOnCameraChange(std::function<void()> callback) override {
        ++wirings;
        cameraChange = std::move(callback);
    }
    void setOnUserGesture(std::function<void(BoardGesture)> callback) override { gesture = std::move(callback); }
    void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) override { typed = std::move(callback); }

    // Layout: a viewport of `viewport` screen points round `centre`.
    QSizeF viewport{1200, 800};
    // The cards and the undo stack are borrowed pointers: the board never deletes them, so the
    // test must keep them alive.
    ConsoleCardHandle* selected = nullptr;
    ConsoleCardHandle* focused = nullptr;
    QUndoStack* stack = nullptr;
    // Limits the zoom to 0.1 to 4.0, so asking for 10 gives 4. Writing the `zoom` field directly
    // skips the limit, and a 0 put there would break the division in `visibleRect()`.
    void setZoom(double magnification) override { zoom = std::clamp(magnification, 0.1, 4.0); }
    void center(const QPointF& point) override { centre = point; }
    QSizeF viewportSize() const override { return viewport; }
    void setCamera(double magnification, const QPointF& point) override {
        // Goes through the setter so that the zoom limits hold here as well.
        setZoom(magnification);
        center(point);
    }
    QRectF visibleRect() const override {
        // A test can dictate the visible part by filling `visible`. A rectangle without area does
        // not count as set and falls through to the calculation.
        if (!visible.isEmpty()) return visible;
        // A larger zoom shows less of the board: 1200 x 800 at zoom 2 covers 600 x 400, which
        // round a centre of (0, 0) starts at (-300, -200).
        const QSizeF size = viewport / zoom;
        return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
    }
    ConsoleCardHandle* selectedCard() const override { return selected; }
    ConsoleCardHandle* focusedCard() const override { return focused; }
    QUndoStack* undoStack() const override { return stack; }
    // Orchestrators: the shown part of the board, the frames revealed and link mode's click handler.
    QRectF visible;
    QList<QRectF> revealed;
    std::function<bool(ConsoleCardHandle*)> intercept;
    void reveal(const QRectF& frame) override { revealed.append(frame); }
    void setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) override {
        intercept = std::move(callback);
    }
};

class FakeCard : public QObject, public ConsoleCardHandle {
public:
    int hides = 0;
    QRectF frame{0, 0, 640, 420};
    // Changed by the test alone; none of the card's methods take it off the board.
    bool onBoard = true;
    void hideNotice() override { ++hides; }
    QRectF boardFrame() const override { return frame; }
    void setBoardFrame(const QRectF& next) override { frame = next; }
    bool isOnBoard() const override { return onBoard; }
    bool linked = false;
    void setLinked(bool on) override { linked = on; }
    // Empty both before the first call and after a call that clears the name, so a test cannot
    // tell these two apart.
    std::optional<QString> accountName;
    void setAccountName(const std::optional<QString>& name) override { accountName = name; }
    QStringList notices;
    // Keeps the texts in the order shown and drops the number. `hideNotice()` counts separately
    // and removes nothing from this list.
    void showNotice(const QString& text, double) override { notices << text; }
};

// A team frame that records what it is told; "removed from the board" deletes it, as the real one does.
class FakeTeamFrame : public QObject, public TeamFrameHandle {
public:
    QString text;
    QRectF frame;
    bool onBoard = true;
    // Ignores the colour and stores the header in the same field as `setHeader()`, so `text` holds
    // whichever came last.
    void configure(const QColor&, const QString& header) override { text = header; }
    void setHeader(const QString& header) override { text = header; }
    QString header() const override { return text; }
    QRectF boardFrame() const override { return frame; }
    void setBoardFrame(const QRectF& f) override { frame = f; }
    bool isOnBoard() const override { return onBoard; }
    // Deletion is only queued, so the frame must be created with `new` and stays alive until
    // deferred deletes are processed. `onBoard` is left as it was.
    void removeFromBoard() override { deleteLater(); }
    // The callbacks are discarded here and in the setters below, so a test cannot play a drag,
    // menu or click through this frame.
    void setOnDrag(std::function<void(QPointF)>) override {}
    void setOnDragEnded(std::function<void()>) override {}
    void setOnMenu(std::function<void(TeamMenuAction)>) override {}
    void setOnChipClick(std::function<void()>) override {}
    void setBorderWidth(qreal) override {}
};

// A model part that writes each hook it is told into a list shared with the test, as "<name> <hook> …".
class RecordingPart : public ModelPart {
public:
    RecordingPart(QString name, std::shared_ptr<QStringList> told) : m_name(std::move(name)), m_told(std::move(told)) {}

    static ModelPartFactory factory(const QString& name, const std::shared_ptr<QStringList>& told) {
        // The lambda holds its own copies of the name and the shared pointer, so the list outlives
        // the caller's variables. Each call makes a new part, and parts of several models may
        // write to the same list.
        return [name, told](AppModel&) { return std::make_unique<RecordingPart>(name, told); };
    }

    void projectOpened() override { note(QStringLiteral("projectOpened")); }
    void workspaceShown() override { note(QStringLiteral("workspaceShown")); }
    void workspaceClosed(const QUuid& id) override { note(QStringLiteral("workspaceClosed ") + id.toString()); }
    void consoleFinished(const QUuid& id, ConsoleState previous, ConsoleState now) override {
        // The entry reads name, hook, id, previous state, new state, separated by spaces. Tests
        // compare whole strings, so a changed order would break them.
        note(QStringLiteral("consoleFinished ") + id.toString() + ' ' + rawValue(previous) + ' ' + rawValue(now));
    }
    void cameraTakenByUser() override { note(QStringLiteral("cameraTakenByUser")); }
    void projectClosed() override { note(QStringLiteral("projectClosed")); }

private:
    // For a part named "live" the camera hook is noted as "live cameraTakenByUser".
    void note(const QString& hook) { m_told->append(m_name + ' ' + hook); }

    const QString m_name;
    const std::shared_ptr<QStringList> m_told;
};

class AppModelTest : public ::testing::Test {
protected:
    // Declared before `store`, so it is destroyed after it and the folder is still there when the
    // fixture lets go of the store.
    QTemporaryDir temp;
    std::shared_ptr<WorkspaceStore> store;

    void SetUp() override {
        // A failed assert in `SetUp` keeps the test body from running, so no test works with an
        // unusable folder.
        ASSERT_TRUE(temp.isValid());
        store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    }

    // Models made within one test share the store and the home folder, so a second model sees what
    // the first one saved. Without an argument the model gets an empty list of parts.
    std::unique_ptr<AppModel> makeModel(std::vector<ModelPartFactory> parts = {}) {
        AppModelSetup setup = setupIn(temp.filePath("home"));
        setup.parts = std::move(parts);
        return std::make_unique<AppModel>(store, std::move(setup));
    }
};

}  // namespace appmodeltest

using namespace appmodeltest;
