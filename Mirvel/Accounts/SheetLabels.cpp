/*
 * Builds the text and buttons of the sheets from one helper, so that size, weight, wrapping and
 * text format are set in a single place. The colour functions then change only the label they are
 * given.
 */
#include "Mirvel/Accounts/SheetLabels.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace mirvel::SheetLabels {

namespace {

QLabel* label(const QString& text, int pixels, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Markup in a text is shown as typed: "<b>" appears as three characters, not as bold.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setText(text);
    return label;
}

}  // namespace

QLabel* title(const QString& text, QWidget* parent) { return label(text, titlePixels, true, parent); }

QLabel* body(const QString& text, QWidget* parent) { return label(text, bodyPixels, false, parent); }

QLabel* footnote(const QString& text, QWidget* parent) { return label(text, footnotePixels, false, parent); }

void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    // Copies the colour from the label's palette once, at the time of the call.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

void makeError(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Qt makes push buttons in a dialog auto-default, which would let Return press them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace mirvel::SheetLabels
