/*
 * Builds the board pane and keeps it in step with the theme store. The toggles and segmented
 * pickers work through bindings, while the background chips and the transparency slider are wired
 * by hand: their signals write to the store, and showPrefs puts the stored values back on screen.
 * The constructor has to create the chips, the slider and the percentage label before it first
 * calls showPrefs, which touches all of them.
 */
#include "Mirvel/Settings/BoardSettingsView.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/BackgroundChip.h"
#include "Mirvel/Settings/SettingsToggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace mirvel {

using namespace cobaltine;

BoardSettingsView::BoardSettingsView(ThemeStore& theme, QWidget* parent) : SettingsForm(parent), m_theme(theme) {
    setObjectName(QStringLiteral("board-settings"));

    QVBoxLayout* first = addSection();
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(12);
    // One chip per enumeration case, also kept in m_chips so that showPrefs can compare each
    // chip's kind with the stored one.
    for (BoardBackground kind : allCases<BoardBackground>()) {
        auto* chip = new BackgroundChip(kind, theme, chips);
        // The click only writes to the store. The chip's own look stays as it was until showPrefs
        // runs and marks the kind the store holds.
        connect(chip, &QAbstractButton::clicked, this, [this, kind] { m_theme.setBoardBackground(kind); });
        chipRow->addWidget(chip);
        m_chips.insert(kind, chip);
    }
    chips->setAccessibleName(QStringLiteral("Background"));
    first->addWidget(labelledRow(QStringLiteral("Background"), chips));
    first->addWidget(new SettingsToggle(QStringLiteral("Snap cards to grid"),
                                        QStringLiteral("Cards line up on a 20 pt grid as you move or resize them."),
                                        theme.binding(&MirvelPreferences::board, &BoardPrefs::snapToGrid)));
    first->addWidget(labelledRow(QStringLiteral("New card size"),
                                 segmentedPicker(QStringLiteral("New card size"),
                                                 theme.binding(&MirvelPreferences::board, &BoardPrefs::cardSize))));

    QVBoxLayout* second = addSection();
    second->addWidget(labelledRow(QStringLiteral("Card corners"),
                                  segmentedPicker(QStringLiteral("Card corners"),
                                                  theme.binding(&MirvelPreferences::board, &BoardPrefs::corners))));
    second->addWidget(new SettingsToggle(QStringLiteral("Card shadows"), std::nullopt,
                                         theme.binding(&MirvelPreferences::board, &BoardPrefs::shadows)));
    second->addWidget(new SettingsToggle(
        QStringLiteral("Dim idle cards"),
        QStringLiteral("Cards with nothing happening fade a little, so WORKING and NEEDS YOU stand out."),
        theme.binding(&MirvelPreferences::board, &BoardPrefs::dimIdleCards)));

    QVBoxLayout* third = addSection();
    // twoLineLabel returns the container of both lines, so the title's label is fetched
    // separately: it is the one that can have the slider as its buddy.
    QLabel* name = nullptr;
    QWidget* label = twoLineLabel(
        QStringLiteral("Window transparency"),
        QStringLiteral(
            "The board shows the desktop behind it where a compositor runs. Cards and terminals stay solid."),
        &name);
    auto* value = new QWidget;
    auto* valueRow = new QHBoxLayout(value);
    valueRow->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("board-transparency"));
    m_slider->setAccessibleName(QStringLiteral("Window transparency"));
    // One step is a tenth of a percentage point, so the single step of 10 moves by 1% and the page
    // step of 50 by 5%.
    m_slider->setRange(0, transparencySteps);
    m_slider->setSingleStep(10);
    m_slider->setPageStep(50);
    m_slider->setFixedWidth(160);
    valueRow->addWidget(m_slider);
    m_percent = new QLabel;
    m_percent->setObjectName(QStringLiteral("board-transparency-value"));
    // A fixed width and fixed-pitch digits keep the slider from shifting while the text changes
    // between, say, 5% and 50%.
    m_percent->setFixedWidth(44);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percent->setFont(fixedDigits(m_percent->font()));
    valueRow->addWidget(m_percent);
    name->setBuddy(m_slider);
    third->addWidget(labelledRow(label, value));

    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        // Divides by 1000, so step 125 becomes 0.125 and the last step, 500, becomes 0.5.
        // showPrefs does the reverse, and the two must use the same factor.
        const double transparency = double(step) / (2.0 * transparencySteps);
        m_theme.update([&](MirvelPreferences& prefs) { prefs.board.transparency = transparency; });
    });
    connect(&m_theme, &ThemeStore::prefsChanged, this, &BoardSettingsView::showPrefs);
    showPrefs();
}

QString BoardSettingsView::percentText(double transparency) {
    return QString::number(std::lround(transparency * 100)) + QLatin1Char('%');
}

void BoardSettingsView::showPrefs() {
    const BoardPrefs& board = m_theme.prefs().board;
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) it.value()->setSelected(it.key() == board.background);
    // Rounded and not cut off, because the product of a stored fraction can fall just short of the
    // whole step it stands for.
    const int step = int(std::lround(board.transparency * 2.0 * transparencySteps));
    // Showing a value must not write it. A stored 0.1234 lands on step 123, and with signals on,
    // valueChanged would put 0.123 in its place. The label below is set from the stored value, not
    // from the slider's step.
    if (m_slider->value() != step) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(step);
    }
    m_percent->setText(percentText(board.transparency));
}

}  // namespace mirvel
