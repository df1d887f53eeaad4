#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace mirvel {

class AppModel;
class ThemeStore;

// The board-wide question while restored consoles can resume their conversations: "Resume all conversations?",
// how many can, "Yes" and "No". It floats over the board's bottom edge (a widget over the board, not in its
// scene), shows itself exactly while the model holds offers and answers through the model. Main thread.
class GlobalResumeToast : public QWidget {
    Q_OBJECT
public:
    GlobalResumeToast(AppModel& model, ThemeStore& theme, QWidget* parent = nullptr);

    QLabel* countLabel() const { return m_count; }
    QPushButton* yesButton() const { return m_yes; }
    QPushButton* noButton() const { return m_no; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void offersChanged();
    void applyTheme();

    AppModel& m_model;
    ThemeStore& m_theme;
    QWidget* m_icon;
    QLabel* m_title;
    QLabel* m_count;
    QPushButton* m_yes;
    QPushButton* m_no;
};

}  // namespace mirvel
