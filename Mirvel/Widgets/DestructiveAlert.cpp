#include "Mirvel/Widgets/DestructiveAlert.h"

#include <QLabel>
#include <QPushButton>

namespace mirvel {

namespace {

// A title shown as written: "&" would otherwise make a mnemonic, and with it a key for the destructive action.
QString withoutMnemonic(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

DestructiveAlert::DestructiveAlert(const QString& message, const std::optional<QString>& informativeText,
                                   const QString& destructiveTitle, QWidget* parent)
    : QMessageBox(parent) {
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(message);
    if (informativeText) {
        setInformativeText(*informativeText);
        // The informative label guesses rich text from the content; names and paths must show as written.
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    m_cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_destructive = addButton(withoutMnemonic(destructiveTitle), QMessageBox::DestructiveRole);
    m_destructive->setAutoDefault(false);
    m_destructive->setDefault(false);
    setDefaultButton(m_cancel);
    setEscapeButton(m_cancel);
    if (parent) setWindowModality(Qt::WindowModal);
}

bool DestructiveAlert::destructiveChosen() const { return clickedButton() == m_destructive; }

bool runDestructiveAlert(const QString& message, const std::optional<QString>& informativeText,
                         const QString& destructiveTitle, QWidget* parent) {
    DestructiveAlert alert(message, informativeText, destructiveTitle, parent);
    alert.exec();
    return alert.destructiveChosen();
}

}  // namespace mirvel
