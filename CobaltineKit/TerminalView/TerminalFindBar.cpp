/*
 * Searches a terminal as the user types: each change to the field goes to the surface, and the
 * number of matches it returns is shown beside the field. Return and the arrow buttons step
 * through the matches. The surface is held through a QPointer and checked before use, because the
 * bar's parent is a separate widget and the surface may go first.
 */
#include "CobaltineKit/TerminalView/TerminalFindBar.h"

#include "CobaltineKit/TerminalView/TerminalSurface.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

namespace cobaltine {

TerminalFindBar::TerminalFindBar(TerminalSurface& surface, QWidget* parent)
    : QWidget(parent), m_surface(&surface), m_field(new QLineEdit(this)), m_count(new QLabel(this)) {
    setObjectName(QStringLiteral("terminal-find"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_count->setTextFormat(Qt::PlainText);
    auto* previous = new QToolButton(this);
    previous->setText(QStringLiteral("↑"));
    previous->setToolTip(tr("Previous"));
    auto* next = new QToolButton(this);
    next->setText(QStringLiteral("↓"));
    next->setToolTip(tr("Next"));
    auto* closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(tr("Close"));
    layout->addWidget(m_field);
    layout->addWidget(m_count);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(closeButton);
    resize(320, sizeHint().height());
    connect(m_field, &QLineEdit::textChanged, this, &TerminalFindBar::search);
    // returnPressed carries no modifiers, so Shift is read from the keyboard here; Shift+Return
    // steps back like the previous button.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_surface) m_surface->findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(previous, &QToolButton::clicked, this, [this] {
        if (m_surface) m_surface->findNext(true);
    });
    connect(next, &QToolButton::clicked, this, [this] {
        if (m_surface) m_surface->findNext(false);
    });
    connect(closeButton, &QToolButton::clicked, this, &TerminalFindBar::dismiss);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts only while the focus is in the bar or its children; the default window-wide
    // context would take the key from the terminal too.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TerminalFindBar::dismiss);
}

void TerminalFindBar::open() {
    show();
    raise();
    m_field->setFocus();
    m_field->selectAll();
}

// The field keeps its text, which `open` selects so that typing replaces it. `onClosed` runs last,
// once the bar is hidden and the search cleared, so it can move the focus.
void TerminalFindBar::dismiss() {
    hide();
    if (m_surface) m_surface->find({});
    m_count->clear();
    if (onClosed) onClosed();
}

QString TerminalFindBar::countText() const { return m_count->text(); }

void TerminalFindBar::search(const QString& needle) {
    if (!m_surface) return;
    const int found = m_surface->find(needle);
    m_count->setText(needle.isEmpty() ? QString() : tr("%n match(es)", nullptr, found));
}

}  // namespace cobaltine
