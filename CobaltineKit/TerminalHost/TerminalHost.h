#pragma once

#include "CobaltineKit/Console/ConsoleOutput.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Console/ProgramStatusUpdate.h"
#include "CobaltineKit/TerminalHost/TerminalAppearance.h"
#include "CobaltineKit/TerminalHost/TerminalFront.h"
#include "CobaltineKit/TerminalView/TerminalItem.h"
#include "CobaltineKit/TerminalView/TerminalView.h"

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace cobaltine {

class PTYHandle;

// The one place the rest of the system touches a terminal view: feeds it output and grey notices,
// applies the look, and turns what the view reports into plain callbacks.
class TerminalHost : public QObject, public ConsoleOutput {
    Q_OBJECT
public:
    static inline const QColor defaultBackground = QColor(22, 22, 24);
    static inline const QColor defaultForeground = QColor(245, 245, 247);
    static QFont defaultFont(double size);
    // A grid size as the pseudo-terminal takes it: each side clamped to 0 … 65,535.
    static PTYSize ptySize(int cols, int rows);

    // A widget front.
    TerminalHost(const QFont& font, int scrollback, TerminalCursorStyle cursorStyle, QObject* parent = nullptr);
    TerminalHost(TerminalFront front, const QFont& font, int scrollback, TerminalCursorStyle cursorStyle,
                 QObject* parent = nullptr);
    ~TerminalHost() override;

    TerminalFront front() const { return m_front; }
    // The front; the host deletes it unless a widget or item that adopted it already did. `view` is null for a
    // board item, `item` for a widget.
    TerminalView* view() const { return m_view; }
    TerminalItem* item() const { return m_item; }
    // The terminal behind either front; null once the front is gone.
    TerminalSurface* surface() const { return m_surface; }

    // Any thread.
    void feed(QByteArrayView bytes) override;
    void printNotice(const QString& text) override;
    // Holds only the view's output sink.
    Feed threadSafeFeed() override;
    // Main thread: back-pressure follows this child from now on.
    void followChild(const std::shared_ptr<PTYHandle>& child) override { attachBackpressure(child); }

    void apply(const TerminalAppearance& look);
    const std::optional<TerminalAppearance>& appearance() const { return m_appearance; }
    const std::optional<ProgramStatusUpdate>& lastRootStatus() const { return m_lastRootStatus; }
    // Whether the program has bracketed paste on now.
    bool bracketedPaste() const;

    // Shift+Return (and nothing else) becomes LF; returns whether the key was taken.
    bool translateKeyDown(const QKeyEvent& event);

    // Pauses the child's reading while the view's backlog is high, and resumes it once worked down.
    void attachBackpressure(const std::shared_ptr<PTYHandle>& handle);

    // OSC 9 / OSC 777 payloads as notifications: the text to show, or nothing.
    static std::optional<QString> notificationText(int code, const QByteArray& payload);
    // The program-status reduction over the records the view reports.
    void programStatusesChanged(const QList<ProgramStatusRecord>& records);

    // Bytes the user typed or pasted.
    std::function<void(const QByteArray&)> onInput;
    // What the terminal answers the program (device attributes, cursor, colour and mode reports, the
    // program-status probe's echo), in order: for the child, but not typing.
    std::function<void(const QByteArray&)> onReply;
    std::function<void(PTYSize)> onResize;
    std::function<void(const ProgramStatusUpdate&)> onProgramStatus;
    std::function<void(const TerminalNotification&)> onNotification;
    // The program switched bracketed paste on or off.
    std::function<void(bool on)> onBracketedPaste;
    std::function<void()> onBell;
    std::function<void(const QString&)> onTitle;

private:
    void connectSurface();
    void osc(int code, const QByteArray& payload);
    void applyFont(const QFont& font);

    TerminalFront m_front;
    QPointer<TerminalView> m_view;
    QPointer<TerminalItem> m_item;
    QPointer<TerminalSurface> m_surface;
    std::shared_ptr<TerminalOutputSink> m_feedSender;
    QMetaObject::Connection m_oscObservation;
    std::optional<ProgramStatusUpdate> m_lastRootStatus;
    std::optional<TerminalAppearance> m_appearance;
};

}  // namespace cobaltine
