/*
 * Builds a column with a stacked page area above a status row; the stack holds the start screen
 * and the board page, and the board page holds the board above the toast band. The setters swap in
 * new widgets and retire those they replace, and setHasProject picks the page. An event filter on
 * the band and on its child widgets keeps the band's visibility in step with theirs. A change of
 * the resolved theme goes through applyTheme, while a change of preferences just repaints, since
 * paintEvent reads the transparency afresh.
 */
#include "Mirvel/Shell/RootView.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvel {

using namespace cobaltine;

namespace {

QWidget* placeholderStartScreen(QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("start-screen"));
    auto* layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Mirvel"), screen);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPixelSize(28);
    font.setBold(true);
    title->setFont(font);
    auto* hint = new QLabel(QStringLiteral("No project is open."), screen);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    return screen;
}

}  // namespace

RootView::RootView(ThemeStore& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setObjectName(QStringLiteral("root"));
    setMinimumSize(900, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pageHolder = new QWidget(this);
    m_pages = new QStackedLayout(pageHolder);
    column->addWidget(pageHolder, 1);

    m_boardPage = new QWidget(pageHolder);
    m_boardPage->setObjectName(QStringLiteral("board-page"));
    auto* boardColumn = new QVBoxLayout(m_boardPage);
    boardColumn->setContentsMargins(0, 0, 0, 0);
    boardColumn->setSpacing(0);
    // setBoard relies on this stretch being item 0: it deletes that item when the first board
    // arrives.
    boardColumn->addStretch(1);
    // The toast has a band of its own below the board while it shows: it never lies over a card and the
    // notices on it; the board gives up that much height meanwhile.
    m_toastSlot = new QWidget(m_boardPage);
    m_toastSlot->setObjectName(QStringLiteral("resume-toast-slot"));
    auto* toastLayout = new QVBoxLayout(m_toastSlot);
    toastLayout->setContentsMargins(0, toastGap, 0, toastGap);
    // Installed before a toast is added, so that eventFilter sees it arrive.
    m_toastSlot->installEventFilter(this);
    m_toastSlot->hide();
    boardColumn->addWidget(m_toastSlot, 0, Qt::AlignHCenter);
    m_pages->addWidget(m_boardPage);

    // The bottom row: the notice line, and at its right end the status widgets (the usage pill).
    auto* statusRow = new QWidget(this);
    statusRow->setObjectName(QStringLiteral("status-row"));
    m_statusRow = new QHBoxLayout(statusRow);
    m_statusRow->setContentsMargins(0, 0, 0, 0);
    m_statusRow->setSpacing(0);
    column->addWidget(statusRow);

    m_notice = new QLabel(statusRow);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->hide();
    m_statusRow->addWidget(m_notice, 1);

    // Needs m_pages and m_boardPage in place, because setStartScreen ends by choosing the current
    // page.
    setStartScreen(placeholderStartScreen(pageHolder));
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &RootView::applyTheme);
    connect(&m_theme, &ThemeStore::prefsChanged, this, qOverload<>(&QWidget::update));
    applyTheme();
}

void RootView::setStartScreen(QWidget* startScreen) {
    if (m_startScreen) {
        m_pages->removeWidget(m_startScreen);
        // Deleted from the event loop, so a start screen whose own signal led here lives until its
        // handler returns.
        m_startScreen->deleteLater();
    }
    m_startScreen = startScreen;
    m_pages->addWidget(startScreen);
    // Chooses the page again, since taking the current page out of the stack leaves another one,
    // or none, current.
    setHasProject(m_hasProject);
}

void RootView::setBoard(QWidget* board) {
    auto* boardColumn = static_cast<QVBoxLayout*>(m_boardPage->layout());
    if (m_board) {
        boardColumn->removeWidget(m_board);
        m_board->deleteLater();
    } else {
        delete boardColumn->takeAt(0);  // the stretch that held the place
    }
    m_board = board;
    boardColumn->insertWidget(0, board, 1);
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    // The band is there exactly while something in it is shown (the toast hides itself without offers).
    if (watched == m_toastSlot && event->type() == QEvent::ChildAdded) {
        // A child can still be under construction when ChildAdded arrives, so nothing is asked of
        // it beyond whether it is a widget.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
        // Queued, so that the toast's constructor has finished before its visibility is read.
        QMetaObject::invokeMethod(this, &RootView::showToastBand, Qt::QueuedConnection);
    }
    // These two events report a child's own show and hide even while the band is hidden. Plain
    // Show would not come inside a hidden band, and the band could not return.
    const bool shownOrHidden = event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent;
    if (shownOrHidden && watched->parent() == m_toastSlot) showToastBand();
    return QWidget::eventFilter(watched, event);
}

void RootView::showToastBand() {
    const QList<QWidget*> toasts = m_toastSlot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // isVisibleTo asks whether the toast would show if the band did. isVisible is false for
    // children of a hidden band and would keep it hidden.
    m_toastSlot->setVisible(std::any_of(toasts.cbegin(), toasts.cend(),
                                        [&](const QWidget* toast) { return toast->isVisibleTo(m_toastSlot); }));
}

void RootView::setHasProject(bool hasProject) {
    m_hasProject = hasProject;
    m_pages->setCurrentWidget(hasProject ? m_boardPage : m_startScreen);
}

void RootView::addStatusWidget(QWidget* widget) {
    // The row keeps its place at the right end while the notice comes and goes.
    if (m_statusRow->count() == 1) m_statusRow->addStretch(0);
    widget->setParent(m_statusRow->parentWidget());
    m_statusRow->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_statusRow->setContentsMargins(0, 0, 8, 0);
}

bool RootView::showsBoard() const { return m_pages->currentWidget() == m_boardPage; }

void RootView::setNotice(const std::optional<QString>& notice) {
    m_notice->setText(notice.value_or(QString()));
    // None and an empty text both hide the line.
    m_notice->setVisible(notice && !notice->isEmpty());
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A transparency of 0.25 fills the canvas with an opacity of 0.75.
    const double opacity = 1.0 - m_theme.prefs().board.transparency;
    painter.fillRect(rect(), themeColor(m_theme.resolved().chrome.canvas, opacity));
}

void RootView::applyTheme() {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, themeColor(chrome.text));
    setPalette(palette);
    // HexArgb keeps the colours' alpha, which a plain name() would drop.
    m_notice->setStyleSheet(
        QStringLiteral("QLabel#notice { color: %1; border-top: 1px solid %2; }")
            .arg(themeColor(chrome.text).name(QColor::HexArgb), themeColor(chrome.hairline).name(QColor::HexArgb)));
    update();
}

}  // namespace mirvel
