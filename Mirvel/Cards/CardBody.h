#pragma once

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace mirvel {

// A card's own surface: the rounded body, with a hole where the opaque terminal lies, and its border ring.
// Drawn as nine slices of a small model of the card, rendered once per zoom step and look and shared by every
// card of that look, so a moving board scales a few small images instead of filling large antialiased paths for
// every card on every frame, and a new zoom step renders one model rather than one per card. Owned by its card;
// main thread.
class CardBody {
public:
    struct Look {
        qreal radius = 14;
        qreal border = 1;
        QColor fill;
        QColor borderColor;
        // From the card's edges to the hole's; no hole when unset.
        std::optional<QMarginsF> hole;
        friend bool operator==(const Look&, const Look&) = default;
    };

    // The scale the slices are drawn at for a device scale: the next quarter octave up.
    static qreal stepFor(qreal scale);

    // Paints the body of a card of `size` at the painter's origin; `smooth` filters the scaled slices.
    void paint(QPainter& painter, const QSizeF& size, const Look& look, bool smooth);
    // How many times this body took other slices (a new step or look), rendered or shared.
    int renders() const { return m_renders; }

    struct Slices {
        QImage image;
        // The corner slices' sides, in pixels of `image`.
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

private:
    static std::shared_ptr<const Slices> slicesFor(const Look& look, qreal step);
    static Slices render(const Look& look, qreal step);
    static void paintModel(QPainter& painter, const QSizeF& size, const Look& look);

    std::shared_ptr<const Slices> m_slices;
    Look m_look;
    qreal m_step = 0;
    int m_renders = 0;
};

}  // namespace mirvel
