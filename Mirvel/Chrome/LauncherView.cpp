/*
 * Builds the start screen: a centred column with the mark, a title, the recent projects and a
 * button for choosing a folder. A clicked row and a chosen folder both end in the model's
 * `openProject`. The rows are rebuilt from the store on construction and each time the screen is
 * shown, so the list isn't updated while it stays visible. Rows paint themselves from the theme
 * store, while the labels and the button are restyled by `applyTheme`.
 */
#include "Mirvel/Chrome/LauncherView.h"

#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/Icons.h"
#include "Mirvel/Widgets/PixelFonts.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

// Resources of a static library are registered by hand, outside any namespace.
static void registerImageResources() { Q_INIT_RESOURCE(images); }

namespace mirvel {

using namespace cobaltine;

namespace {

// These values fix both the row's height and where its icon, name and path start; `sizeHint`,
// `pathRect` and `paintEvent` all count on them.
constexpr int rowPadding = 10;
constexpr int rowIcon = 16;
constexpr int rowGap = 8;
constexpr qreal rowCorner = 10;

QFont nameFont() { return PixelFonts::system(13, QFont::DemiBold); }
QFont pathFont() { return PixelFonts::system(12); }

// Cleaning the path first drops a trailing slash, which would leave the file name empty:
// "/work/app/" gives "app". The root "/" has no name even then, so the path itself is returned.
QString folderName(const QString& path) {
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

// The mark fitted into a square of `side` points, keeping its aspect ratio.
QPixmap markPixmap(int side, qreal ratio) {
    QSvgRenderer renderer(QStringLiteral(":/images/mirvel-mark.svg"));
    // Sized in device pixels: a side of 40 at a ratio of 2 makes an 80 by 80 pixmap.
    QPixmap pixmap(QSize(side, side) * ratio);
    // A new pixmap's content is undefined, so it is cleared before drawing, and also for the early
    // return, which then yields an empty picture of the right size.
    pixmap.fill(Qt::transparent);
    if (!renderer.isValid()) return pixmap;
    QSizeF drawn = renderer.defaultSize();
    // An image twice as wide as high becomes 80 by 40 in an 80 square, and the centring below puts
    // it 20 down.
    drawn.scale(pixmap.size(), Qt::KeepAspectRatio);
    QPainter painter(&pixmap);
    renderer.render(
        &painter, QRectF(QPointF((pixmap.width() - drawn.width()) / 2, (pixmap.height() - drawn.height()) / 2), drawn));
    painter.end();
    // Set after the drawing, so that the painter above worked in plain device pixels; from here on
    // the pixmap counts as `side` points wide.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

// ---- A recent project

RecentProjectRow::RecentProjectRow(const QString& path, ThemeStore& theme, QWidget* parent)
    : QAbstractButton(parent), m_path(path), m_name(folderName(path)), m_theme(theme) {
    setObjectName(QStringLiteral("recent-project"));
    setAccessibleName(m_name);
    setAccessibleDescription(m_path);
    setToolTip(QString());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The taller of the two fonts and the icon sets the height: a line of 18 gives 18 + 2 * 10 = 38,
// while a line of 14 gives way to the icon and gives 36.
QSize RecentProjectRow::sizeHint() const {
    const int line = std::max(QFontMetrics(nameFont()).height(), QFontMetrics(pathFont()).height());
    return {LauncherView::maxColumnWidth, std::max(line, rowIcon) + 2 * rowPadding};
}

QSize RecentProjectRow::minimumSizeHint() const { return {120, sizeHint().height()}; }

// The path gets what the name leaves over. With a name 60 wide in a row of 400, it starts at 10 +
// 16 + 8 + 60 + 8 = 102 and is 400 - 102 - 10 = 288 wide. A name that fills the row leaves a width
// of 0, never a negative one.
QRect RecentProjectRow::pathRect() const {
    const int nameWidth = QFontMetrics(nameFont()).horizontalAdvance(m_name);
    const int left = rowPadding + rowIcon + rowGap + nameWidth + rowGap;
    return QRect(left, 0, std::max(0, width() - left - rowPadding), height());
}

// Cuts in the middle, so the start of the path and the folder's own name stay readable.
QString RecentProjectRow::shownPath() const {
    return QFontMetrics(pathFont()).elidedText(m_path, Qt::ElideMiddle, pathRect().width());
}

void RecentProjectRow::paintEvent(QPaintEvent*) {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), rowCorner, rowCorner);
    painter.fillPath(shape, themeColor(chrome.card));
    // A faint layer of the text colour over the card marks hover, and a stronger one marks a
    // press; taking the text colour makes it contrast with the card in light and dark themes.
    if (underMouse() || isDown()) painter.fillPath(shape, themeColor(chrome.text, isDown() ? 0.10 : 0.05));

    const QRectF icon(rowPadding, (height() - rowIcon) / 2.0, rowIcon, rowIcon);
    Icons::paint(painter, Icon::folder, icon, themeColor(chrome.text));
    painter.setPen(themeColor(chrome.text));
    painter.setFont(nameFont());
    // Starts at 10 + 16 + 8 = 34, the same sum `pathRect` uses; change both together or the path
    // will overlap the name.
    const QRect nameRect(int(icon.right()) + rowGap, 0, width(), height());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_name);
    painter.setPen(themeColor(chrome.textDim()));
    painter.setFont(pathFont());
    painter.drawText(pathRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownPath());
}

// ---- The start screen

LauncherView::LauncherView(AppModel& model, ThemeStore& theme, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme) {
    // Must run before `markPixmap` below, which loads the mark from these resources.
    registerImageResources();
    setObjectName(QStringLiteral("start-screen"));
    // The chooser is a replaceable function, so the modal dialog can be swapped for another source
    // of folders.
    chooseFolder = &LauncherView::runFolderChooser;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("start-column"));
    column->setMaximumWidth(maxColumnWidth);
    // Equal stretches above and below keep the column in the vertical middle.
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    column->setMinimumWidth(std::min(maxColumnWidth, 480));

    auto* parts = new QVBoxLayout(column);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(18);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* mark = new QLabel(column);
    mark->setObjectName(QStringLiteral("start-mark"));
    mark->setFixedSize(40, 40);
    mark->setPixmap(markPixmap(40, devicePixelRatioF()));
    m_title = new QLabel(QStringLiteral("Mirvel"), column);
    m_title->setObjectName(QStringLiteral("start-title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PixelFonts::system(34, QFont::Bold));
    header->addWidget(mark, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    parts->addLayout(header);

    m_explanation = new QLabel(QStringLiteral("Open a project folder. Its agents work side by side here."), column);
    m_explanation->setObjectName(QStringLiteral("start-explanation"));
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setFont(PixelFonts::system(13));
    parts->addWidget(m_explanation);

    m_list = new QWidget(column);
    m_list->setObjectName(QStringLiteral("recent-projects"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    parts->addWidget(m_list);

    m_open = new QPushButton(QStringLiteral("Open folder…"), column);
    m_open->setObjectName(QStringLiteral("open-folder"));
    m_open->setFont(PixelFonts::system(13, QFont::DemiBold));
    m_open->setCursor(Qt::PointingHandCursor);
    parts->addWidget(m_open, 0, Qt::AlignLeft);
    connect(m_open, &QPushButton::clicked, this, &LauncherView::openChosenFolder);

    // Reports only later changes, hence the direct call that follows.
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &LauncherView::applyTheme);
    applyTheme();
    reload();
}

// Starts the dialog beside the project opened last, where its siblings are likely to be. It
// searches by time and doesn't rely on the order of the list. For "/work/app" it returns "/work";
// with an empty list, or when that parent is no longer a folder, it returns the home folder.
QString LauncherView::chooserStartFolder(const QList<RecentProject>& recent) {
    const auto latest = std::max_element(recent.cbegin(), recent.cend(), [](const auto& a, const auto& b) {
        return a.lastOpenedAt < b.lastOpenedAt;
    });
    if (latest != recent.cend()) {
        // Without the cleaning, "/work/app/" would give "/work/app" itself instead of its parent.
        const QString parent = QFileInfo(QDir::cleanPath(latest->path)).absolutePath();
        if (QFileInfo(parent).isDir()) return parent;
    }
    return QDir::homePath();
}

// Blocks in a modal dialog until the user decides. Cancelling and an empty selection both return
// nothing, so a returned path is never empty.
std::optional<QString> LauncherView::runFolderChooser(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent, QStringLiteral("Open a Project Folder"), startFolder);
    dialog.setObjectName(QStringLiteral("folder-chooser"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

void LauncherView::openChosenFolder() {
    if (!chooseFolder) return;
    const std::optional<QString> folder = chooseFolder(window(), chooserStartFolder(m_model.store()->recentProjects()));
    // Opening comes last because it replaces this screen; nothing here touches the view
    // afterwards.
    if (folder) m_model.openProject(*folder);
}

// Throws away all rows and builds new ones from the store, in the store's order.
void LauncherView::reload() {
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // `takeAt` hands over the layout item but not its widget, so both need deleting. The row
        // goes later, in case one of its own events is still running; until then it is out of the
        // layout and `rows` no longer finds it.
        if (QWidget* row = item->widget()) row->deleteLater();
        delete item;
    }
    const QList<RecentProject> recent = m_model.store()->recentProjects();
    for (const RecentProject& project : recent) {
        auto* row = new RecentProjectRow(project.path, m_theme, m_list);
        // The lambdas outlive `recent`, so they hold their own copy of the path.
        const QString path = project.path;
        // Queued: opening replaces this screen, and the row that was clicked with it.
        connect(row, &QAbstractButton::clicked, this, [this, path] {
            QMetaObject::invokeMethod(
                this, [this, path] { m_model.openProject(path); }, Qt::QueuedConnection);
        });
        m_listLayout->addWidget(row);
    }
    // A hidden list takes no room, so the button moves up under the explanation when there are no
    // projects.
    m_list->setVisible(!recent.isEmpty());
}

// Reads the rows from the layout instead of the children of `m_list`, which can still include rows
// waiting for deletion.
QList<RecentProjectRow*> LauncherView::rows() const {
    QList<RecentProjectRow*> found;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* row = dynamic_cast<RecentProjectRow*>(m_listLayout->itemAt(i)->widget())) found.append(row);
    return found;
}

// Picks up projects that were added or reordered while the screen was hidden.
void LauncherView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void LauncherView::applyTheme() {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, themeColor(chrome.text));
    setPalette(palette);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(chrome.text).name(QColor::HexArgb)));
    m_explanation->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(chrome.text, 0.6).name(QColor::HexArgb)));
    // The pressed rule follows the hover rule because both match while the pointer holds the
    // button down, and the later one wins.
    m_open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                         " padding: 6px 14px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(themeColor(chrome.accent).name(QColor::HexArgb),
                                   themeColor(chrome.onAccent).name(QColor::HexArgb),
                                   themeColor(chrome.accent).lighter(110).name(QColor::HexArgb),
                                   themeColor(chrome.accent).darker(110).name(QColor::HexArgb)));
    // Rows keep no colours of their own, so a repaint is enough.
    for (RecentProjectRow* row : rows()) row->update();
}

}  // namespace mirvel
