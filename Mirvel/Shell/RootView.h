#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace mirvel {

class ThemeStore;

// The main window's content, over the theme's canvas colour: the start screen while no project is open, else
// the board, with a band below its bottom edge for the resume toast while it shows; the model's notice line
// runs below both.
// The shell feeds it from the model's signals; it decides nothing itself. Main thread.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(ThemeStore& theme, QWidget* parent = nullptr);

    // The start screen shown without a project; the view takes it. A plain placeholder until one is given.
    void setStartScreen(QWidget* startScreen);
    // The board shown with a project; the view takes it.
    void setBoard(QWidget* board);
    void setHasProject(bool hasProject);
    bool showsBoard() const;

    // The model's notice line; none hides it. Shown as plain text.
    void setNotice(const std::optional<QString>& notice);
    QLabel* noticeLabel() const { return m_notice; }
    // Adds a widget at the right end of the bottom row, beside the notice (the usage pill); the view takes it.
    void addStatusWidget(QWidget* widget);
    // Where the resume toast goes, below the board's bottom edge; shown only while a toast in it is.
    QWidget* toastSlot() const { return m_toastSlot; }

    // Room above and below the toast in its band.
    static constexpr int toastGap = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    void showToastBand();

    ThemeStore& m_theme;
    QStackedLayout* m_pages;
    QWidget* m_startScreen = nullptr;
    QWidget* m_boardPage;
    QWidget* m_board = nullptr;
    QWidget* m_toastSlot;
    QLabel* m_notice;
    QHBoxLayout* m_statusRow;
    bool m_hasProject = false;
};

}  // namespace mirvel
