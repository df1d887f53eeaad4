#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QButtonGroup>
#include <QScrollArea>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvel {

// The grouped form a settings pane is made of: sections top to bottom, each a framed box with an optional
// header, inside a scroll area. Main thread.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section below the others; its rows go into the layout returned.
    QVBoxLayout* addSection(const QString& header = {});
    // A section that brings its own frame.
    void addFramedSection(QWidget* section);

    // Secondary text in the footnote size, wrapping.
    static QLabel* footnote(const QString& text, QWidget* parent = nullptr);
    // A row's label of two lines: the title, and under it a footnote. `titleLabel` gets the title's label.
    static QWidget* twoLineLabel(const QString& title, const QString& note, QLabel** titleLabel = nullptr);
    // The fixed-pitch font at the size of `like`, so digits keep their width as a value changes.
    static QFont fixedDigits(const QFont& like);
    // A row with a label on the left and the content on the right.
    static QWidget* labelledRow(QWidget* label, QWidget* content, QWidget* parent = nullptr);
    static QWidget* labelledRow(const QString& label, QWidget* content, QWidget* parent = nullptr);

private:
    QVBoxLayout* m_sections;
};

// A row of exclusive buttons, one per choice; the chosen one is checked. Named as a whole by its label, each
// segment by its title. Main thread.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QString& label, const QStringList& titles, QWidget* parent = nullptr);

    int current() const { return m_group.checkedId(); }
    // -1 checks none.
    void setCurrent(int index);
    QPushButton* segment(int index) const;

Q_SIGNALS:
    // The user picked a segment (also the one already checked).
    void picked(int index);

private:
    QButtonGroup m_group;
};

// A segmented picker over the cases of a preference enumeration, bound both ways.
template <typename E>
SegmentedPicker* segmentedPicker(const QString& label, PreferenceBinding<E> binding, QWidget* parent = nullptr) {
    QStringList titles;
    for (E value : cobaltine::allCases<E>()) titles << cobaltine::title(value);
    auto* picker = new SegmentedPicker(label, titles, parent);
    auto show = [picker, binding] { picker->setCurrent(int(binding.value())); };
    show();
    QObject::connect(picker, &SegmentedPicker::picked, picker, [binding, show](int index) {
        binding.set(cobaltine::allCases<E>()[size_t(index)]);
        show();
    });
    binding.observe(picker, show);
    return picker;
}

}  // namespace mirvel
