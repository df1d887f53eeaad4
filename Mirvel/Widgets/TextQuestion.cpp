/*
 * Builds the dialog in the constructor and wires its buttons to accept() and reject(), which end
 * exec() and set the result code. answer() reads that code first and the field second, so it gives
 * nothing until the dialog is confirmed.
 */
#include "Mirvel/Widgets/TextQuestion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvel {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default and would render text that looks like HTML as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}  // namespace

TextQuestion::TextQuestion(const QString& message, const std::optional<QString>& informativeText, const QString& text,
                           const QString& confirmTitle, QWidget* parent)
    : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    QLabel* messageLabel = plainLabel(message, this);
    QFont bold = messageLabel->font();
    bold.setBold(true);
    messageLabel->setFont(bold);
    layout->addWidget(messageLabel);
    if (informativeText) layout->addWidget(plainLabel(*informativeText, this));

    m_field = new QLineEdit(this);
    m_field->setFixedSize(240, 24);
    m_field->setText(text);
    m_field->selectAll();
    layout->addWidget(m_field);

    auto* buttons = new QDialogButtonBox(this);
    QString title = confirmTitle;
    // A single ampersand in a button's text marks a mnemonic and is not shown, so "Save & Close"
    // is passed as "Save && Close". replace() edits in place, hence the copy.
    m_confirm = buttons->addButton(title.replace(QLatin1Char('&'), QStringLiteral("&&")), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_confirm->setDefault(true);
    // Push buttons in a dialog are auto-default, and a focused one takes over Enter. With this
    // off, Enter still confirms while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // exec() keeps a modality set beforehand; without a parent it falls back to blocking the whole
    // application.
    if (parent) setWindowModality(Qt::WindowModal);
    m_field->setFocus();
}

std::optional<QString> TextQuestion::answer() const {
    if (result() != QDialog::Accepted) return std::nullopt;
    const QString trimmed = m_field->text().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

std::optional<QString> TextQuestion::ask(const QString& message, const std::optional<QString>& informativeText,
                                         const QString& text, const QString& confirmTitle, QWidget* parent) {
    TextQuestion question(message, informativeText, text, confirmTitle, parent);
    question.exec();
    return question.answer();
}

}  // namespace mirvel
