#include "Mirvel/Settings/AppearanceSettingsView.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/ThemeTileRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

AppearanceSettingsView::AppearanceSettingsView(ThemeStore& theme, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appearance-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(heading(QStringLiteral("Dark theme"), this));
    m_dark =
        new ThemeTileRow(ThemeCatalog::dark(),
                         theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::darkThemeID), theme, this);
    m_dark->setObjectName(QStringLiteral("dark-themes"));
    layout->addWidget(m_dark);
    layout->addSpacing(12);
    layout->addWidget(heading(QStringLiteral("Light theme"), this));
    m_light =
        new ThemeTileRow(ThemeCatalog::light(),
                         theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::lightThemeID), theme, this);
    m_light->setObjectName(QStringLiteral("light-themes"));
    layout->addWidget(m_light);
    layout->addStretch(1);
}

}  // namespace mirvel
