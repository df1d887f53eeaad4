#pragma once

#include "CobaltineKit/Records/RecentProject.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvel {

class AppModel;
class ThemeStore;

// One recently opened project on the start screen: a folder icon, the folder's name and its full path on one
// line, shortened in the middle when too long. Clicking it opens the project. Plain text only; main thread.
class RecentProjectRow : public QAbstractButton {
public:
    RecentProjectRow(const QString& path, ThemeStore& theme, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    // The path as drawn at the current width.
    QString shownPath() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect pathRect() const;

    QString m_path;
    QString m_name;
    ThemeStore& m_theme;
};

// The start screen, shown in place of the board while no project is open: the mark and name, one line of
// explanation, the recent projects (re-read from the model's store whenever the screen is shown) and
// "Open folder…". Opening always goes through `AppModel::openProject`; the screen keeps no state of its own.
// Main thread.
class LauncherView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = 560;

    LauncherView(AppModel& model, ThemeStore& theme, QWidget* parent = nullptr);

    // Asks the user for a folder, starting in `startFolder`; none when cancelled. By default a folder chooser
    // whose accept button reads "Open".
    std::function<std::optional<QString>(QWidget* parent, const QString& startFolder)> chooseFolder;
    static std::optional<QString> runFolderChooser(QWidget* parent, const QString& startFolder);
    // Where choosing a folder starts: the folder that holds the project opened last, else the home folder.
    static QString chooserStartFolder(const QList<cobaltine::RecentProject>& recent);

    // Reads the recent projects again.
    void reload();
    QList<RecentProjectRow*> rows() const;
    QPushButton* openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyTheme();
    void openChosenFolder();

    AppModel& m_model;
    ThemeStore& m_theme;
    QLabel* m_title;
    QLabel* m_explanation;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QPushButton* m_open;
};

}  // namespace mirvel
