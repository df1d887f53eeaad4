#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace mirvel {

// The few text styles of the accounts section and its sheets, in pixel sizes: a 15 px bold title, 12 px body
// text, footnotes, the secondary colour and the theme's error colour. Every label is plain text and wraps.
// Main thread.
namespace SheetLabels {

inline constexpr int titlePixels = 15;
inline constexpr int bodyPixels = 12;
inline constexpr int footnotePixels = 11;

QLabel* title(const QString& text, QWidget* parent);
QLabel* body(const QString& text, QWidget* parent);
QLabel* footnote(const QString& text, QWidget* parent);
void makeSecondary(QLabel* label);
void makeError(QLabel* label, const QColor& colour);
// A button that Return never presses unless it is made the default on purpose.
QPushButton* button(const QString& text, QWidget* parent);

}  // namespace SheetLabels

}  // namespace mirvel
