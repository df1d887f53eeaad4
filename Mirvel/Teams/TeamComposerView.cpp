/*
 * Builds the popup in which a team gets its name, role, seats and permission mode, and launches
 * it. m_seats holds the truth about the seats; setSeatCount, rebuildSeatTiles and refreshLaunch
 * bring the spin box, the tiles and the launch button in line with it. The mode picker is refilled
 * when a permission preference changes, and teamSeats combines the choices with the preferences of
 * that moment. Opening and closing go through the fleet state: followFleet makes or closes a
 * composer when the flag changes, and hiding the popup clears the flag.
 */
#include "Mirvel/Teams/TeamComposerView.h"

#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/Icons.h"
#include "Mirvel/Widgets/PixelFonts.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

// A role chip: a dot in the role's colour and its title on a capsule, filled while the role is chosen.
class ComposerRoleChip : public QAbstractButton {
public:
    ComposerRoleChip(TeamRole role, QWidget* parent) : QAbstractButton(parent), m_role(role) {
        setObjectName(QStringLiteral("composer-role-") + cobaltine::rawValue(role));
        setText(title(role));
        setAccessibleName(title(role));
        setFont(PixelFonts::system(11));
        setCursor(Qt::PointingHandCursor);
        // Lets a column become narrower than its title; paintEvent then shortens the title with an
        // ellipsis.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    TeamRole role() const { return m_role; }
    void setChosen(bool chosen) {
        if (m_chosen == chosen) return;
        m_chosen = chosen;
        update();
    }
    bool isChosen() const { return m_chosen; }

    // The capsule round dot and title.
    QSize contentSize() const {
        const QFontMetrics metrics(font());
        // Across: margin 6, dot 7, gap 4, title, margin 6, so a title 40 wide gives 63. Down: the
        // taller of dot and text, with 4 above and 4 below.
        return {6 + 7 + 4 + metrics.horizontalAdvance(text()) + 6, 4 + std::max(7, metrics.height()) + 4};
    }
    // Flexible columns share the width equally, whatever the titles.
    QSize sizeHint() const override { return {10, contentSize().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = TeamComposerView::roleColour(m_role);
        const QSize content = contentSize();
        // Centred in its column, never wider than the column.
        QRectF capsule(QPointF(), QSizeF(std::min(content.width(), width()), content.height()));
        capsule.moveCenter(QRectF(rect()).center());
        if (m_chosen) {
            QColor fill = colour;
            fill.setAlphaF(0.25f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            // Half the height as radius makes both ends semicircles.
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        }
        const QRectF dot(capsule.left() + 6, capsule.center().y() - 3.5, 7, 7);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(dot);
        painter.setPen(ChromeLook::color(ChromeLook::current().palette.text));
        painter.setFont(font());
        // What the dot, its gap and the right margin leave over. In a capsule from 0 to 63 the dot
        // ends at 13, so the label starts at 17 and is 63 − 6 − 13 − 4 = 40 wide, just the title's
        // width.
        const QRectF label(dot.right() + 4, capsule.top(), capsule.right() - 6 - dot.right() - 4, capsule.height());
        const bool fits = content.width() <= width();
        // drawText clips to its rectangle, so a title that fits gets 2 pixels more than its
        // measured width. One that does not fit is shortened to the label's width.
        painter.drawText(label.adjusted(0, 0, fits ? 2 : 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         fits ? text() : QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(label.width())));
    }

private:
    TeamRole m_role;
    bool m_chosen = false;
};

// A seat tile: the agent's icon and label on a rounded tile in the agent's colour; a click cycles the agent.
class ComposerSeatTile : public QAbstractButton {
public:
    static constexpr QSize size{70, 46};

    ComposerSeatTile(int index, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("composer-seat-%1").arg(index));
        setToolTip(QStringLiteral("Click to switch between Claude Code, Codex and Terminal"));
        setFont(PixelFonts::system(10));
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
    }

    void setAgent(AgentKind agent) {
        // Keeps the agent, the painted text and the accessible name together: paintEvent takes
        // colour and icon from m_agent and the label from text().
        m_agent = agent;
        setText(seatLabel(agent));
        setAccessibleName(seatLabel(agent));
        update();
    }
    AgentKind agent() const { return m_agent; }

    static QString seatLabel(AgentKind agent) {
        switch (agent) {
        case AgentKind::claude: return QStringLiteral("Claude");
        case AgentKind::codex: return QStringLiteral("Codex");
        case AgentKind::zsh: return QStringLiteral("Terminal");
        }
        return {};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemePalette palette = ChromeLook::current().palette;
        const RGB& tint = m_agent == AgentKind::claude  ? palette.claude
                          : m_agent == AgentKind::codex ? palette.codex
                                                        : palette.shell;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeLook::color(tint, 0.2));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);

        const QFontMetrics metrics(font());
        const qreal iconSide = 16;
        const qreal block = iconSide + 3 + metrics.height();
        const qreal top = (height() - block) / 2;
        const Icon icon = m_agent == AgentKind::claude  ? Icon::sun
                          : m_agent == AgentKind::codex ? Icon::codeBrackets
                                                        : Icon::terminal;
        const QColor ink = ChromeLook::color(palette.text);
        Icons::paint(painter, icon, QRectF((width() - iconSide) / 2, top, iconSide, iconSide), ink);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(0, top + iconSide + 3, width(), metrics.height()), Qt::AlignCenter, text());
    }

private:
    AgentKind m_agent = AgentKind::claude;
};

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PixelFonts::system(10));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ChromeLook::current().dimText());
    label->setPalette(colours);
    return label;
}

QPushButton* smallButton(const QString& text, const QString& id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setFont(PixelFonts::system(11));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Starts with four Claude seats, and with the stored user defaults when none are passed. The
// widgets are made first, because the rebuild and refresh calls at the end fill them in.
TeamComposerView::TeamComposerView(AppModel* model, QWidget* parent, std::shared_ptr<UserDefaults> defaults)
    : QFrame(parent, Qt::Popup), m_model(model),
      m_defaults(defaults ? std::move(defaults) : PreferencesStorage::userDefaults()), m_seats(4, AgentKind::claude) {
    setObjectName(QStringLiteral("team-composer"));
    // Closing just hides a composer made directly, so it can be shown again; followFleet turns
    // deletion on for those it makes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedWidth(composerWidth);
    setFrameShape(QFrame::StyledPanel);
    const ThemePalette palette = ChromeLook::current().palette;
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, ChromeLook::color(palette.card));
    colours.setColor(QPalette::WindowText, ChromeLook::color(palette.text));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("New team"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(PixelFonts::system(13, QFont::DemiBold));
    column->addWidget(heading);

    m_nameField = new QLineEdit(defaultName, this);
    m_nameField->setObjectName(QStringLiteral("composer-name"));
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(m_nameField);

    column->addWidget(caption(QStringLiteral("Role"), this));
    auto* roles = new QGridLayout();
    roles->setHorizontalSpacing(6);
    roles->setVerticalSpacing(6);
    buildRoleChips(roles);
    column->addLayout(roles);

    auto* seatRow = new QHBoxLayout();
    seatRow->addWidget(caption(QStringLiteral("Seats"), this));
    seatRow->addStretch(1);
    m_stepper = new QSpinBox(this);
    m_stepper->setObjectName(QStringLiteral("composer-seats"));
    m_stepper->setAccessibleName(QStringLiteral("Seats"));
    m_stepper->setRange(minSeats, maxSeats);
    // Set before valueChanged is connected. Otherwise this could call setSeatCount, which uses
    // m_seatGrid and m_launch, and neither is made yet.
    m_stepper->setValue(int(m_seats.size()));
    connect(m_stepper, &QSpinBox::valueChanged, this, &TeamComposerView::setSeatCount);
    seatRow->addWidget(m_stepper);
    column->addLayout(seatRow);

    m_seatGrid = new QGridLayout();
    m_seatGrid->setHorizontalSpacing(6);
    m_seatGrid->setVerticalSpacing(6);
    m_seatGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(m_seatGrid);

    auto* allRow = new QHBoxLayout();
    allRow->setSpacing(6);
    const struct {
        const char* title;
        const char* id;
        AgentKind agent;
    } everyone[] = {{"All Claude", "composer-all-claude", AgentKind::claude},
                    {"All Codex", "composer-all-codex", AgentKind::codex},
                    {"All Terminal", "composer-all-terminal", AgentKind::zsh}};
    for (const auto& entry : everyone) {
        QPushButton* button = smallButton(QString::fromUtf8(entry.title), QString::fromUtf8(entry.id), this);
        // The click handler captures a copy, as the table is gone by the time a button is clicked.
        const AgentKind agent = entry.agent;
        connect(button, &QPushButton::clicked, this, [this, agent] { setAllSeats(agent); });
        allRow->addWidget(button);
    }
    allRow->addStretch(1);
    column->addLayout(allRow);

    auto* modeRow = new QHBoxLayout();
    auto* modeTitle = new QLabel(QStringLiteral("Mode"), this);
    modeTitle->setFont(PixelFonts::system(11));
    modeRow->addWidget(modeTitle);
    m_modePicker = new QComboBox(this);
    m_modePicker->setObjectName(QStringLiteral("composer-mode"));
    m_modePicker->setAccessibleName(QStringLiteral("Mode"));
    m_modePicker->setFont(PixelFonts::system(11));
    modeTitle->setBuddy(m_modePicker);
    // activated comes from the user's choice and not from changes made in code, so setMode's own
    // update of the picker does not return here.
    connect(m_modePicker, &QComboBox::activated, this, [this](int index) {
        if (m_refreshingModes || index < 0) return;
        setMode(Mode(m_modePicker->itemData(index).toInt()));
    });
    modeRow->addWidget(m_modePicker, 1);
    column->addLayout(modeRow);

    m_launch = new QPushButton(this);
    m_launch->setObjectName(QStringLiteral("composer-launch"));
    m_launch->setAutoDefault(false);
    m_launch->setDefault(false);
    m_launch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_launch, &QPushButton::clicked, this, &TeamComposerView::launch);
    column->addWidget(m_launch);

    // The permission preferences may change while the composer is open.
    connect(m_defaults.get(), &UserDefaults::changed, this, [this](const QStringList& keys) {
        // These two keys decide whether the bypass mode is offered; other preferences leave the
        // list as it is.
        if (keys.contains(allowClaudeBypassKey) || keys.contains(allowCodexYoloKey)) refreshModes();
    });

    rebuildSeatTiles();
    refreshRoles();
    refreshModes();
    refreshLaunch();
}

TeamComposerView::~TeamComposerView() = default;

void TeamComposerView::buildRoleChips(QGridLayout* grid) {
    int index = 0;
    for (TeamRole role : allTeamRoles) {
        auto* chip = new ComposerRoleChip(role, this);
        connect(chip, &QAbstractButton::clicked, this, [this, role] { chooseRole(role); });
        // Four to a row: index 5 goes to row 1, column 1.
        grid->addWidget(chip, index / 4, index % 4);
        m_roleChips.append(chip);
        ++index;
    }
    // Equal stretch, together with the chips' equal width hints, gives columns of equal width.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
}

QString TeamComposerView::name() const { return m_nameField->text(); }

void TeamComposerView::chooseRole(TeamRole role) {
    // The name follows the role until the user has typed one of their own.
    const QString current = name();
    // The default name and the title of any role count as not the user's own. So picking a second
    // role replaces the title the first one put there, while a typed name that matches neither
    // stays.
    bool generic = current == defaultName;
    for (TeamRole other : allTeamRoles) generic = generic || current == title(other);
    if (generic) m_nameField->setText(title(role));
    m_role = role;
    refreshRoles();
    refreshLaunch();
}

// Growing repeats the last seat's agent: Claude, Codex grown by two becomes Claude, Codex, Codex,
// Codex. Shrinking drops seats from the end. A count outside the allowed range is moved to its
// nearer end.
void TeamComposerView::setSeatCount(int count) {
    count = std::clamp(count, minSeats, maxSeats);
    if (count > m_seats.size()) {
        const AgentKind last = m_seats.isEmpty() ? AgentKind::claude : m_seats.constLast();
        while (m_seats.size() < count) m_seats.append(last);
    } else {
        m_seats.resize(count);
    }
    // Needed when the call did not come from the spin box. setValue then calls this method once
    // more through valueChanged, but that inner call finds the value equal and goes no deeper.
    if (m_stepper->value() != count) m_stepper->setValue(count);
    rebuildSeatTiles();
    refreshLaunch();
}

void TeamComposerView::cycleSeat(int index) {
    if (index < 0 || index >= m_seats.size()) return;
    AgentKind& seat = m_seats[index];
    // The round is Claude, Codex, Terminal and back to Claude. The number of seats stays the same,
    // so the launch button needs no refresh.
    seat = seat == AgentKind::claude ? AgentKind::codex : seat == AgentKind::codex ? AgentKind::zsh : AgentKind::claude;
    // Relies on rebuildSeatTiles keeping one tile per seat, in the same order; the check above
    // then covers both lists.
    m_seatTiles.at(index)->setAgent(seat);
}

void TeamComposerView::setAllSeats(AgentKind agent) {
    for (AgentKind& seat : m_seats) seat = agent;
    // The count has not changed, so no tile is made or deleted; the tiles just take their new
    // agent.
    rebuildSeatTiles();
}

void TeamComposerView::setMode(Mode mode) {
    m_mode = mode;
    // findData gives −1 for a mode that is not offered. m_mode keeps such a mode all the same, and
    // the picker is left as it stands.
    const int index = m_modePicker->findData(int(mode));
    if (index >= 0 && m_modePicker->currentIndex() != index) m_modePicker->setCurrentIndex(index);
}

// A preference that was never set counts as off.
bool TeamComposerView::preference(const QString& key) const { return m_defaults->get<bool>(key).value_or(false); }

QList<TeamComposerView::Mode> TeamComposerView::availableModes() const {
    QList<Mode> modes{Mode::standard, Mode::acceptEdits, Mode::plan, Mode::autoMode};
    // Either permission is enough to offer the mode; teamSeats then checks the one that belongs to
    // the seat's agent.
    if (preference(allowClaudeBypassKey) || preference(allowCodexYoloKey)) modes.append(Mode::autoApprove);
    return modes;
}

// Turns agents and mode into seats, reading the permissions at the time of the call, so one
// withdrawn after the mode was picked no longer counts. In autoApprove with just the Codex
// permission on, seats of Claude, Codex and Terminal give bypassPermissions to the Codex seat, and
// the other two keep TeamSeat's default.
QList<TeamSeat> TeamComposerView::teamSeats() const {
    const bool claudeBypass = preference(allowClaudeBypassKey);
    const bool codexYolo = preference(allowCodexYoloKey);
    QList<TeamSeat> result;
    result.reserve(m_seats.size());
    for (AgentKind agent : m_seats) {
        TeamSeat seat;
        seat.agent = agent;
        if (agent == AgentKind::claude) {
            switch (m_mode) {
            case Mode::standard: break;
            case Mode::acceptEdits: seat.permissionMode = PermissionMode::acceptEdits; break;
            case Mode::plan: seat.permissionMode = PermissionMode::plan; break;
            case Mode::autoMode: seat.permissionMode = PermissionMode::autoMode; break;
            case Mode::autoApprove:
                if (claudeBypass) seat.permissionMode = PermissionMode::bypassPermissions;
                break;
            }
        } else if (agent == AgentKind::codex && m_mode == Mode::autoApprove && codexYolo) {
            // Codex seats react to this mode alone; in the other modes, and for Terminal seats in
            // all of them, permissionMode is left untouched.
            seat.permissionMode = PermissionMode::bypassPermissions;
        }
        result.append(seat);
    }
    return result;
}

// Copies the name, role and seats before anything else, because clearing the open flag can close
// this composer through followFleet, and its composers are deleted on closing. The weak pointers
// are tested again after calls that can run code outside this class.
void TeamComposerView::launch() {
    const QList<TeamSeat> seats = teamSeats();
    const QString typed = name();
    const TeamRole role = m_role;
    QPointer<TeamComposerView> self(this);
    QPointer<AppModel> model = m_model;
    if (model) model->fleet().setComposerOpen(false);
    // A composer that followFleet made may already be closed by the flag change above; one made
    // directly is closed here.
    if (self && isVisible()) close();
    if (model) model->teams().launchTeam(typed, role, seats, std::nullopt);
    if (self) Q_EMIT launched(typed, role, seats);
}

QString TeamComposerView::label(Mode mode) {
    switch (mode) {
    case Mode::standard: return QStringLiteral("Default");
    case Mode::acceptEdits: return QStringLiteral("Accept edits");
    case Mode::plan: return QStringLiteral("Plan");
    case Mode::autoMode: return QStringLiteral("Auto");
    case Mode::autoApprove: return QStringLiteral("Bypass / YOLO");
    }
    return {};
}

QString TeamComposerView::rawValue(Mode mode) {
    switch (mode) {
    case Mode::standard: return QStringLiteral("standard");
    case Mode::acceptEdits: return QStringLiteral("acceptEdits");
    case Mode::plan: return QStringLiteral("plan");
    // The one string that differs from its enumerator: autoMode becomes "auto".
    case Mode::autoMode: return QStringLiteral("auto");
    case Mode::autoApprove: return QStringLiteral("autoApprove");
    }
    return {};
}

QColor TeamComposerView::roleColour(TeamRole role) {
    bool ok = false;
    // Skips the first character and reads the rest as hexadecimal: "#FF8000" gives red 255, green
    // 128, blue 0. If the text cannot be read that way, the colour falls back to 0xE8A33C.
    const uint value = colorHex(role).mid(1).toUInt(&ok, 16);
    return QColor::fromRgb(ok ? QRgb(value) : QRgb(0xE8A33C));
}

// Makes or deletes tiles at the end of the list until there is one per seat, then gives each its
// agent. Tiles that stay keep their grid place and the index their click handler captured, which
// is why the list is never reordered. Deleting a tile also takes it out of the grid.
void TeamComposerView::rebuildSeatTiles() {
    while (m_seatTiles.size() > m_seats.size()) delete m_seatTiles.takeLast();
    while (m_seatTiles.size() < m_seats.size()) {
        const int index = int(m_seatTiles.size());
        auto* tile = new ComposerSeatTile(index, this);
        connect(tile, &QAbstractButton::clicked, this, [this, index] { cycleSeat(index); });
        m_seatGrid->addWidget(tile, index / 4, index % 4);
        m_seatTiles.append(tile);
    }
    for (qsizetype i = 0; i < m_seats.size(); ++i) m_seatTiles.at(i)->setAgent(m_seats.at(i));
    // Lays the column out at once, so that adjustSize fits the popup to the tiles as they are now,
    // not to the rows it had before.
    if (QLayout* outer = layout()) outer->activate();
    adjustSize();
}

void TeamComposerView::refreshRoles() {
    for (ComposerRoleChip* chip : std::as_const(m_roleChips)) chip->setChosen(chip->role() == m_role);
}

void TeamComposerView::refreshModes() {
    // Tells the picker's handler to ignore anything that arrives during the refill.
    m_refreshingModes = true;
    m_modePicker->clear();
    // The mode travels as item data, where findData looks for it and the picker's handler reads it
    // back. If the bypass mode is chosen and both permissions are off, findData below gives −1 and
    // the picker shows no selection.
    for (Mode mode : availableModes()) m_modePicker->addItem(label(mode), int(mode));
    // A mode no longer offered stays chosen until the user picks another; launching reads the preferences.
    m_modePicker->setCurrentIndex(m_modePicker->findData(int(m_mode)));
    m_refreshingModes = false;
}

void TeamComposerView::refreshLaunch() {
    m_launch->setText(QStringLiteral("Launch %1").arg(m_seats.size()));
    const QColor tint = roleColour(m_role);
    // Dark text on a light tint, white on the rest. Lightness is the mean of the largest and
    // smallest channel: for 0xE8A33C that is (232 + 60) / 2 = 146 of 255, about 0.57, so the text
    // is white.
    const QColor ink = tint.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
    m_launch->setStyleSheet(QStringLiteral("QPushButton#composer-launch { background-color: %1; color: %2; "
                                           "border: none; border-radius: 6px; padding: 6px; font-weight: 600; }")
                                .arg(tint.name(), ink.name()));
}

// Also runs when launch or followFleet closes the composer, so one closing can send the fleet more
// than one setComposerOpen(false).
void TeamComposerView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Clicking outside the popup or pressing Escape closes it: the fleet hears it is closed.
    if (m_model) m_model->fleet().setComposerOpen(false);
}

// Makes a single connection, which lasts as long as the model and the fleet do: an open flag that
// turns true makes a composer, and one that turns false closes it.
void TeamComposerView::followFleet(AppModel& model, QWidget* window) {
    QPointer<AppModel> owner(&model);
    QPointer<QWidget> anchor(window);
    // Shared by all runs of the handler. The QPointer inside turns null once a closed composer is
    // deleted, which lets the next opening make a new one.
    auto shown = std::make_shared<QPointer<TeamComposerView>>();
    QObject::connect(&model.fleet(), &FleetState::composerOpenChanged, &model, [owner, anchor, shown](bool open) {
        if (!open) {
            if (*shown) (*shown)->close();
            return;
        }
        // While a composer still exists, no second one is made.
        if (*shown || !owner) return;
        auto* composer = new TeamComposerView(owner.data(), anchor.data());
        // Overrides the constructor's setting, so a later opening starts afresh with the default
        // name and four Claude seats.
        composer->setAttribute(Qt::WA_DeleteOnClose);
        *shown = composer;
        // Beside the tool rail, below the top bar.
        const QPoint origin = anchor ? anchor->mapToGlobal(QPoint(76, 100)) : QPoint(100, 100);
        // A popup is placed in screen coordinates: with the window's content at (200, 50) it goes
        // to (276, 150), and without a window to (100, 100).
        composer->move(origin);
        composer->show();
        // Given after show(), so that typing goes straight into the name.
        composer->m_nameField->setFocus();
    });
}

}  // namespace mirvel
