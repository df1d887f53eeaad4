#pragma once

#include <QColor>
#include <QWidget>

namespace mirvel {

// The progress ring of an orchestrator card's header: a full circle in the hairline colour with the working share over it in the accent colour,
// starting at the top. Main thread.
class OrchestratorRing : public QWidget {
    Q_OBJECT
public:
    explicit OrchestratorRing(QWidget* parent = nullptr);

    void setShare(double share);
    double share() const { return m_share; }
    void setColours(const QColor& track, const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share = 0;
    QColor m_track, m_fill;
};

}  // namespace mirvel
