/*
 * Writes a button description onto a Qt button in place, so one widget can be updated repeatedly
 * or switch between looks. make creates the widget and passes it to apply, which also resets the
 * text, icon, palette or minimum size that an earlier look may have left behind. Clicks run
 * through a holder object stored among the button's children, connected once, whose action each
 * apply replaces.
 */
#include "Mirvel/Board/BoardButton.h"

#include "Mirvel/Widgets/IconItem.h"

#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>
#include <variant>

namespace mirvel {

namespace {

// Holds the button's current action, so an update replaces it without connecting the button again.
class ActionHolder : public QObject {
public:
    // The button is the holder's parent, so the holder and its connection last exactly as long as
    // the button.
    explicit ActionHolder(QAbstractButton* button) : QObject(button) {
        setObjectName(QStringLiteral("board-button-action"));
        QObject::connect(button, &QAbstractButton::clicked, this, [this] {
            // A copy: the action may update this very button.
            const std::function<void()> run = action;
            if (run) run();
        });
    }
    std::function<void()> action;
};

ActionHolder* holderOf(QAbstractButton* button) {
    // Finding the existing holder keeps a click from running twice after repeated updates. The
    // class has no Q_OBJECT macro, so dynamic_cast is what can identify it.
    for (QObject* child : button->children())
        if (auto* holder = dynamic_cast<ActionHolder*>(child)) return holder;
    return new ActionHolder(button);
}

void setBorderless(QAbstractButton* button, bool borderless) {
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setFlat(borderless);
    if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(borderless);
}

// Tool tips render rich text: text that could pass for markup is converted so it shows as typed.
QString plainToolTip(const std::optional<QString>& help) {
    if (!help) return {};
    return Qt::mightBeRichText(*help) ? Qt::convertFromPlainText(*help, Qt::WhiteSpaceNormal) : *help;
}

QColor readableOn(const QColor& background) {
    // A light grey at 0.8 gets black text; a mid blue such as 2f6feb, at about 0.55, gets white.
    return background.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

QIcon BoardButton::symbolIcon(const QString& symbol, const QColor& tint, qreal size) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(symbol);
    if (symbol.isEmpty() || !QFile::exists(path)) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QIcon icon;
    // One pixmap each for normal and double-density screens: size 13 gives 13 and 26 pixels. The
    // lower bound of 1 avoids a null pixmap, which cannot be painted on.
    for (const qreal scale : {1.0, 2.0}) {
        const int side = std::max(1, int(std::lround(size * scale)));
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // SourceIn keeps the coverage of the drawn shape and replaces its colour, so the tint wins
        // whatever colours the SVG uses.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        painter.end();
        // Set only after painting, which works in raw pixels: with a ratio of 2 already in place,
        // a 26-unit square would cover 52 pixels and be cut off.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPushButton* BoardButton::make(QWidget* parent) const {
    auto* button = new QPushButton(parent);
    apply(button);
    return button;
}

void BoardButton::apply(QAbstractButton* button) const {
    holderOf(button)->action = action;
    QFont font = button->font();
    font.setPixelSize(small ? 11 : 13);
    button->setFont(font);
    // Always exactly as wide as its content.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (const auto* icon = std::get_if<Icon>(&look)) {
        setBorderless(button, true);
        button->setText(QString());
        button->setIcon(symbolIcon(icon->symbol, icon->tint, icon->size));
        const int side = std::max(1, int(std::lround(icon->size)));
        button->setIconSize(QSize(side, side));
        // Drops the colours a Prominent look may have set on this button.
        button->setPalette(QPalette());
        button->setAutoFillBackground(false);
        // Only an icon to see: big enough to hit, and named on hover.
        button->setMinimumSize(int(IconItem::minimumHitSide), int(IconItem::minimumHitSide));
    } else {
        // Lifts the minimum hit size left by an Icon look, so the button can shrink to its title.
        button->setMinimumSize(0, 0);
        setBorderless(button, false);
        button->setIcon(QIcon());
        // An ampersand in a title is a letter, not a mnemonic.
        button->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (const auto* prominent = std::get_if<Prominent>(&look)) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::Button, prominent->colour);
            palette.setColor(QPalette::ButtonText, readableOn(prominent->colour));
            button->setPalette(palette);
        } else {
            button->setPalette(QPalette());
        }
    }

    button->setEnabled(enabled);
    // Must follow setText, which replaces the button's shortcut with the text's mnemonic or clears
    // it.
    button->setShortcut(keyEquivalent.isEmpty() ? QKeySequence() : QKeySequence(keyEquivalent));
    const bool iconOnly = std::holds_alternative<Icon>(look);
    // Explicit help wins; an icon-only button falls back to its title, and other looks get an
    // empty tip that clears any earlier one.
    button->setToolTip(plainToolTip(help ? help : iconOnly ? std::optional<QString>(title) : std::nullopt));
    button->setAccessibleName(title);
    button->setObjectName(identifier.value_or(QString()));
    // The size policy is fixed, so the layout has to be told that the size hint may have changed.
    button->updateGeometry();
}

}  // namespace mirvel
