#pragma once

// A board and a child in a pseudo-terminal as the widget tests use them. Header only: they need the view
// libraries, which only the widget test programs link.

#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/Wait.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

#include <atomic>
#include <memory>

namespace testsupport {

// The board's scene (board coordinates, the whole board) in a plain graphics view, shown offscreen and
// active, with its camera centred on `centre` at `zoom`.
class BoardScene {
public:
    explicit BoardScene(QSize size = QSize(1200, 800)) : scene(QRectF(-20000, -20000, 40000, 40000)), view(&scene) {
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFrameShape(QFrame::NoFrame);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.resize(size);
        view.show();
        view.activateWindow();
        view.setFocus();
        QApplication::setActiveWindow(&view);
        pumpUntil([this] { return view.isActiveWindow(); }, std::chrono::seconds(5));
    }

    void look(QPointF centre, qreal zoom = 1) {
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.centerOn(centre);
        QApplication::processEvents();
    }
    qreal zoom() const { return view.transform().m11(); }
    // A board point in the viewport's pixels.
    QPoint at(QPointF boardPoint) const { return view.mapFromScene(boardPoint); }
    QImage grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QGraphicsScene scene;
    QGraphicsView view;
};

// A child on a real pseudo-terminal wired to a host: its output feeds the host, what the host sends goes to
// the child. Killed and collected when it goes.
class HostedChild {
public:
    HostedChild(cobaltine::TerminalHost& host, const QString& script, cobaltine::PTYSize size = {80, 24}) {
        cobaltine::LaunchSpec spec;
        spec.executable = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"), script};
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                            {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        spec.cwd = QStringLiteral("/");
        auto exited = m_exited;
        pty = cobaltine::PTYProcess::spawn(
            spec, size, [h = &host](QByteArrayView chunk) { h->feed(chunk); }, [exited](int) { *exited = true; });
        host.onInput = [p = pty](const QByteArray& bytes) { p->write(bytes); };
        host.onResize = [p = pty](cobaltine::PTYSize s) { p->resize(s); };
        m_host = &host;
    }
    ~HostedChild() {
        if (m_host) {
            m_host->onInput = nullptr;
            m_host->onResize = nullptr;
        }
        pty->kill9();
        pollUntil([this] { return m_exited->load(); }, std::chrono::seconds(5));
    }

    std::shared_ptr<cobaltine::PTYProcess> pty;

private:
    std::shared_ptr<std::atomic<bool>> m_exited = std::make_shared<std::atomic<bool>>(false);
    QPointer<cobaltine::TerminalHost> m_host;
};

}  // namespace testsupport
