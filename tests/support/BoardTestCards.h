#pragma once

// Console cards and a board window as the board controller's widget tests build them: a card is a board item with a
// 30-point title band and a real terminal host whose view lies where a card's terminal lies, optionally with a
// real child in a pseudo-terminal that prints every byte it gets in hex. Header only: the application library is
// linked only by the application's test programs.

#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/Board/BoardCard.h"

#include "support/TerminalHosts.h"
#include "support/Wait.h"

#include <QDir>
#include <QGraphicsObject>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QMutex>
#include <QPainter>

#include <memory>

namespace testsupport {

class BoardTestCard : public QGraphicsObject, public mirvel::BoardCard {
public:
    explicit BoardTestCard(const QRectF& frame) : m_size(frame.size()), m_host(makeHost()) {
        setPos(frame.topLeft());
        m_terminal = new QGraphicsProxyWidget(this);
        m_terminal->setWidget(m_host->view());
        m_terminal->setGeometry(QRectF(6, 30, frame.width() - 12, frame.height() - 36));
    }

    ~BoardTestCard() override {
        m_host->onInput = nullptr;
        if (m_child) m_child->kill9();
    }

    // A child that prints each byte it reads as two hex digits on a line of its own (" 61" for "a").
    bool startHexChild() {
        cobaltine::LaunchSpec spec;
        spec.executable = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"),
                          QStringLiteral("stty -icanon -isig -echo -ixon -icrnl -iexten min 1 time 0; echo ready; "
                                         "exec od -An -tx1 -v -w1")};
        spec.environment = cobaltine::currentProcessEnvironment();
        spec.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        spec.cwd = QDir::tempPath();
        const std::shared_ptr<Output> output = m_output;
        // The reader may outlive the card by a moment: it holds the screen's sink, not the host.
        const std::shared_ptr<cobaltine::TerminalOutputSink> sink = m_host->view()->outputSink();
        m_child = cobaltine::PTYProcess::spawn(
            spec, {80, 24},
            [output, sink](QByteArrayView chunk) {
                const QMutexLocker lock(&output->mutex);
                output->bytes.append(chunk);
                sink->send(chunk.toByteArray());
            },
            [](int) {});
        m_host->onInput = [child = m_child](const QByteArray& bytes) { child->write(bytes); };
        return pumpUntil([this] { return childOutput().contains("ready"); });
    }
    QByteArray childOutput() const {
        const QMutexLocker lock(&m_output->mutex);
        return m_output->bytes;
    }
    void clearChildOutput() {
        const QMutexLocker lock(&m_output->mutex);
        m_output->bytes.clear();
    }

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->fillRect(boundingRect(), QColor(40, 40, 44));
    }

    QGraphicsObject* boardObject() override { return this; }
    QRectF boardFrame() const override { return QRectF(pos(), m_size); }
    QGraphicsItem* terminalItem() override { return m_terminal; }
    cobaltine::TerminalHost* terminalHost() override { return m_host.get(); }
    void setCardSelected(bool selected) override { m_selected = selected; }
    bool isCardSelected() const override { return m_selected; }
    void dismissNotice() override { noticeShown = false; }
    void setFocusIconVisible(bool visible) override { focusIconVisible = visible; }

    cobaltine::TerminalView* terminalView() const { return m_host->view(); }

    bool noticeShown = true;
    bool focusIconVisible = false;
    // Presses that reached the card outside its terminal: its title band and border.
    int titleBarPresses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        ++titleBarPresses;
        event->accept();
    }

private:
    struct Output {
        QMutex mutex;
        QByteArray bytes;
    };

    QSizeF m_size;
    std::unique_ptr<cobaltine::TerminalHost> m_host;
    QGraphicsProxyWidget* m_terminal = nullptr;
    std::shared_ptr<cobaltine::PTYProcess> m_child;
    std::shared_ptr<Output> m_output = std::make_shared<Output>();
    bool m_selected = false;
};

// Any other item on the board: a team frame or an orchestrator card, a plain rectangle of its frame.
class BoardTestItem : public QGraphicsObject, public mirvel::BoardItem {
public:
    BoardTestItem(Kind kind, const QRectF& frame) : m_kind(kind), m_size(frame.size()) { setPos(frame.topLeft()); }

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    Kind boardItemKind() const override { return m_kind; }
    QGraphicsObject* boardObject() override { return this; }
    QRectF boardFrame() const override { return QRectF(pos(), m_size); }

private:
    Kind m_kind;
    QSizeF m_size;
};

}  // namespace testsupport
