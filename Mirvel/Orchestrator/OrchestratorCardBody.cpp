/*
 * Shows one orchestrator as a card: header, linked members, recent log, a command awaiting
 * confirmation and an input line. The constructor builds the fixed widgets once, and they must all
 * exist before applyTheme() touches them. From then on model signals call refresh(), which looks
 * the record up by id and passes the current state to the smaller refresh methods. User actions go
 * the other way, into the model with the same id, and their effects come back through those
 * signals.
 */
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"

#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardButton.h"
#include "Mirvel/Orchestrator/OrchestratorRing.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/PixelFonts.h"

#include <QFrame>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

namespace {

constexpr int padding = 12;

// Plain text is forced because names, log lines and summaries come from outside the card; a label
// left to detect the format would render a text such as "<b>x</b>" as markup.
QLabel* plainLabel(const QString& text, int pixels, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PixelFonts::system(pixels, weight));
    label->setText(text);
    return label;
}

// Labels draw with WindowText and edit fields with Text, so both roles are set. Child widgets
// inherit the colour unless they set their own, which lets one call on m_content cover most of the
// card.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QString agentLabel(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QStringLiteral("Claude Code");
    case AgentKind::codex: return QStringLiteral("Codex");
    case AgentKind::zsh: return QStringLiteral("Terminal");
    }
    return {};
}

QString prefix(OrchestratorLogLine::Kind kind) {
    switch (kind) {
    case OrchestratorLogLine::Kind::you: return QStringLiteral("You: ");
    case OrchestratorLogLine::Kind::sent: return QStringLiteral("→ ");
    case OrchestratorLogLine::Kind::ai: return QStringLiteral("AI: ");
    case OrchestratorLogLine::Kind::error: return QStringLiteral("! ");
    case OrchestratorLogLine::Kind::info: return {};
    }
    return {};
}

// The order of the tests matters: an ended member gets the live colour first, then a paused one is
// dim even if its state is still working, and only then does the state choose.
QColor dotColour(const FleetMember& member, const ChromeLook& look) {
    if (!member.isRunning || member.state == ConsoleState::exited) return ChromeLook::color(look.palette.live);
    if (member.isPaused) return look.dimText();
    switch (member.state) {
    case ConsoleState::working: return ChromeLook::color(look.palette.accent);
    case ConsoleState::needsYou:
    case ConsoleState::error: return ChromeLook::color(look.palette.needsYou);
    default: return look.dimText();
    }
}

// A filled 7-point dot.
class Dot : public QWidget {
public:
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) { setFixedSize(7, 7); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

}  // namespace

OrchestratorCardBody::OrchestratorCardBody(AppModel& model, const QUuid& orchestrator, QWidget* parent)
    : QWidget(parent), m_model(&model), m_orchestrator(orchestrator) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The widgets sit in this inner widget rather than in the card body, so refresh() can hide
    // them all at once without hiding the body itself.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);

    buildHeader(column);
    buildMembers(column);
    buildLog(column);
    buildStatus(column);
    buildInput(column);

    // refresh() reads all of these sources again, so whichever signal fires brings the whole card
    // up to date, and several in a row do no harm.
    FleetState& fleet = model.fleet();
    connect(&fleet, &FleetState::revisionChanged, this, &OrchestratorCardBody::refresh);
    connect(&fleet, &FleetState::linkingOrchestratorChanged, this, &OrchestratorCardBody::refresh);
    connect(&fleet, &FleetState::thinkingChanged, this, &OrchestratorCardBody::refresh);
    connect(&fleet, &FleetState::pendingConfirmsChanged, this, &OrchestratorCardBody::refresh);
    connect(&model.theme(), &ThemeStore::resolvedChanged, this, &OrchestratorCardBody::applyTheme);
    // Also fills in the card's first contents, because applyTheme() ends with refresh().
    applyTheme();
}

OrchestratorCardBody::~OrchestratorCardBody() = default;

// Labels and buttons start out blank. refreshHeader() sets up m_link, whose title follows the
// linking mode, and applyTheme() sets up m_remove, which depends only on the colours.
void OrchestratorCardBody::buildHeader(QVBoxLayout* column) {
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    m_ring = new OrchestratorRing(m_content);
    header->addWidget(m_ring, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    m_title = plainLabel({}, 13, m_content, QFont::DemiBold);
    m_subtitle = plainLabel({}, 10, m_content);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_link = new QPushButton(m_content);
    m_remove = new QPushButton(m_content);
    header->addWidget(m_link, 0, Qt::AlignVCenter);
    header->addWidget(m_remove, 0, Qt::AlignVCenter);
    column->addLayout(header);
}

// m_empty and m_members have the same stretch and size policy, and refreshMembers() shows exactly
// one of them. Whichever is visible takes the spare height, so the log and input below stay at the
// bottom.
void OrchestratorCardBody::buildMembers(QVBoxLayout* column) {
    m_hint = plainLabel(
        QStringLiteral("Click consoles or team labels on the board to link or unlink them. Click Done when finished."),
        11, m_content);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_empty = plainLabel(QStringLiteral("Nothing linked yet — link consoles or a team, or ask me to spawn some."), 11,
                         m_content);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_empty, 1);
    m_members = new QScrollArea(m_content);
    m_members->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area stretch the column to the viewport's width, which pushes the status
    // words to the right edge.
    m_members->setWidgetResizable(true);
    m_members->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_members->viewport()->setAutoFillBackground(false);
    m_members->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_members, 1);
}

void OrchestratorCardBody::buildLog(QVBoxLayout* column) {
    m_divider = new QWidget(m_content);
    m_divider->setObjectName(QStringLiteral("orchestrator-divider"));
    m_divider->setFixedHeight(1);
    // A plain child widget paints its palette's Window colour only with this on. applyTheme() puts
    // the hairline colour there; without the fill the divider would be invisible.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    auto* log = new QVBoxLayout();
    log->setSpacing(2);
    // A fixed set of labels, oldest line at the top. refreshLog() reuses them by index, so new log
    // lines create no widgets.
    for (int i = 0; i < logLines; ++i) {
        QLabel* line = plainLabel({}, 11, m_content);
        line->setWordWrap(true);
        // Room for two lines of text plus 2 pixels: a line spacing of 14 gives 30. Longer entries
        // are cut off, so one long message can't push the members out of view.
        line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
        log->addWidget(line);
        m_logLabels.append(line);
    }
    column->addLayout(log);
}

void OrchestratorCardBody::buildStatus(QVBoxLayout* column) {
    m_thinking = new QWidget(m_content);
    auto* thinkingRow = new QHBoxLayout(m_thinking);
    thinkingRow->setContentsMargins(0, 0, 0, 0);
    thinkingRow->setSpacing(6);
    auto* spinner = new QProgressBar(m_thinking);
    // A range from 0 to 0 puts the progress bar in its busy mode, which shows activity without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    thinkingRow->addWidget(spinner);
    thinkingRow->addWidget(plainLabel(QStringLiteral("Thinking…"), 11, m_thinking));
    thinkingRow->addStretch(1);
    column->addWidget(m_thinking);

    m_confirmBox = new QFrame(m_content);
    // The style sheet in applyTheme() selects the box by this name, which keeps the background and
    // rounded corners off the label and buttons inside it.
    m_confirmBox->setObjectName(QStringLiteral("orchestrator-confirm-box"));
    auto* confirmColumn = new QVBoxLayout(m_confirmBox);
    confirmColumn->setContentsMargins(8, 8, 8, 8);
    confirmColumn->setSpacing(6);
    m_confirmSummary = plainLabel({}, 11, m_confirmBox, QFont::DemiBold);
    m_confirmSummary->setWordWrap(true);
    confirmColumn->addWidget(m_confirmSummary);
    auto* confirmRow = new QHBoxLayout();
    m_cancel = new QPushButton(m_confirmBox);
    m_confirm = new QPushButton(m_confirmBox);
    confirmRow->addWidget(m_cancel);
    confirmRow->addWidget(m_confirm);
    confirmRow->addStretch(1);
    confirmColumn->addLayout(confirmRow);
    column->addWidget(m_confirmBox);
}

void OrchestratorCardBody::buildInput(QVBoxLayout* column) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    m_input = new QLineEdit(m_content);
    m_input->setObjectName(QStringLiteral("orchestrator-input"));
    m_input->setAccessibleName(QStringLiteral("orchestrator-input"));
    m_input->setPlaceholderText(QStringLiteral("Message all · @ for one · or give a command"));
    m_input->setFont(PixelFonts::system(12));
    // Escape in this card's input line is this card's Cancel, even when another card waits for an OK too.
    m_input->installEventFilter(this);
    row->addWidget(m_input, 1);
    m_send = new QPushButton(m_content);
    row->addWidget(m_send);
    column->addLayout(row);
    // Return and the Send button both end in submit(), so the two ways of sending can't drift
    // apart.
    connect(m_input, &QLineEdit::returnPressed, this, &OrchestratorCardBody::submit);
    connect(m_input, &QLineEdit::textChanged, this, &OrchestratorCardBody::refreshSend);
}

// A member that isn't running reads "finished" whatever its last state was, and a paused one reads
// "paused" even while its state is working. needsYou and error share one wording, since both wait
// for the user.
QString OrchestratorCardBody::statusWord(const FleetMember& member) {
    if (!member.isRunning) return QStringLiteral("finished");
    if (member.isPaused) return QStringLiteral("paused");
    switch (member.state) {
    case ConsoleState::ready: return QStringLiteral("idle");
    case ConsoleState::working: return QStringLiteral("working");
    case ConsoleState::needsYou:
    case ConsoleState::error: return QStringLiteral("waiting on you");
    case ConsoleState::exited: return QStringLiteral("finished");
    }
    return {};
}

// The name, agent label and status word of each member as refreshMembers() last built them, not a
// fresh reading of the model.
QList<QStringList> OrchestratorCardBody::memberRows() const { return m_rows; }

// Colours the parts that refresh() leaves alone, then calls it for the rest. Labels that differ
// from the main text colour are set after m_content, whose colour they would otherwise inherit.
void OrchestratorCardBody::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    setTextColour(m_content, ChromeLook::color(look.palette.text));
    for (QLabel* label : {m_subtitle, m_hint, m_empty}) setTextColour(label, look.dimText());
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, ChromeLook::color(look.palette.hairline));
    m_divider->setPalette(divider);
    m_ring->setColours(ChromeLook::color(look.palette.hairline), ChromeLook::color(look.palette.accent));
    BoardButton remove;
    remove.title = QStringLiteral("Close");
    remove.look = BoardButton::Icon{QStringLiteral("xmark"), 12, ChromeLook::color(look.palette.text)};
    remove.help = QStringLiteral("Remove this orchestrator (consoles keep running)");
    remove.identifier = QStringLiteral("orchestrator-remove");
    // The action captures a guarded model pointer and a copy of the id instead of `this`, so it
    // needs nothing from the card while the model removes the orchestrator the card belongs to.
    QPointer<AppModel> model = m_model;
    const QUuid id = m_orchestrator;
    remove.action = [model, id] {
        if (model) model->removeOrchestrator(id);
    };
    remove.apply(m_remove);
    // Forgets the drawn state so that refreshSend(), reached through refresh() below, redraws the
    // icon in the new colours. With the old value kept, it would see no change and return early.
    m_sendEnabled.reset();
    // The error colour at 12 percent opacity. HexArgb writes the alpha into the colour name; the
    // default format would drop it and paint the box solid.
    m_confirmBox->setStyleSheet(QStringLiteral("#orchestrator-confirm-box { background: %1; border-radius: 8px; }")
                                    .arg(ChromeLook::color(look.palette.error, 0.12).name(QColor::HexArgb)));
    refresh();
}

// The record is looked up by id on each call and no pointer to it is kept between signals. The
// methods called below rely on the null check here, as they use the model and record without
// testing them again.
void OrchestratorCardBody::refresh() {
    const OrchestratorRecord* record = m_model ? m_model->orchestrator(m_orchestrator) : nullptr;
    // A removed orchestrator's card shows nothing until the model takes it away.
    m_content->setVisible(record != nullptr);
    if (!record) return;
    const QList<FleetMember> members = m_model->linkedMembers(m_orchestrator);
    int working = 0;
    for (const FleetMember& member : members)
        if (member.state == ConsoleState::working) ++working;
    m_title->setText(record->name);
    refreshHeader(working, int(members.size()));
    refreshMembers(members);
    refreshLog();
    m_thinking->setVisible(m_model->fleet().thinking().contains(m_orchestrator));
    refreshConfirm();
    refreshSend();
}

void OrchestratorCardBody::refreshHeader(int working, int linked) {
    m_subtitle->setText(QStringLiteral("%1/%2 working").arg(working).arg(linked));
    // The test avoids dividing by zero when nothing is linked, and the cast avoids integer
    // division: 1 working of 4 linked gives 0.25, not 0.
    m_ring->setShare(linked == 0 ? 0 : double(working) / linked);
    // The fleet holds a single linking id, so at most one orchestrator is in linking mode, and the
    // other cards go back to "Link consoles" when they refresh.
    const bool linking = m_model->fleet().linkingOrchestrator() == m_orchestrator;
    m_hint->setVisible(linking);
    BoardButton link;
    link.title = linking ? QStringLiteral("Done") : QStringLiteral("Link consoles");
    link.small = true;
    link.identifier = QStringLiteral("orchestrator-link");
    link.action = [this] { toggleLinking(); };
    link.apply(m_link);
}

// Rebuilds the rows only when their visible text changed. refresh() runs on many signals, and
// replacing the column each time would create widgets for nothing.
void OrchestratorCardBody::refreshMembers(const QList<FleetMember>& members) {
    m_empty->setVisible(members.isEmpty());
    m_members->setVisible(!members.isEmpty());
    QList<QStringList> rows;
    for (const FleetMember& member : members) rows.append({member.name, agentLabel(member.agent), statusWord(member)});
    // The second test matters on the first call: with no members both lists are empty and equal,
    // yet there is no column to keep.
    if (rows == m_rows && m_memberColumn) return;
    m_rows = rows;
    const ChromeLook look = ChromeLook::current();
    // Created without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it. The rows must be laid out before that call.
    m_memberColumn = new QWidget();
    m_memberColumn->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_memberColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const FleetMember& member : members) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(new Dot(dotColour(member, look), m_memberColumn), 0, Qt::AlignVCenter);
        QLabel* name = plainLabel(member.name, 12, m_memberColumn, QFont::DemiBold);
        setTextColour(name, ChromeLook::color(look.palette.text));
        row->addWidget(name);
        QLabel* agent = plainLabel(agentLabel(member.agent), 10, m_memberColumn);
        setTextColour(agent, look.dimText());
        row->addWidget(agent);
        row->addStretch(1);
        QLabel* status = plainLabel(statusWord(member), 10, m_memberColumn);
        setTextColour(status, look.dimText());
        row->addWidget(status);
        column->addLayout(row);
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading over
    // the area.
    column->addStretch(1);
    m_members->setWidget(m_memberColumn);  // deletes the previous column
}

void OrchestratorCardBody::refreshLog() {
    const OrchestratorRecord* record = m_model->orchestrator(m_orchestrator);
    const ChromeLook look = ChromeLook::current();
    const QList<OrchestratorLogLine>& log = record->log;
    // Index of the oldest line that still fits. If logLines were 4, a log of 10 entries would
    // start at 6 and show 6 to 9; a log of 2 would start at 0 and leave the last two labels
    // hidden.
    const qsizetype first = std::max<qsizetype>(0, log.size() - logLines);
    for (int i = 0; i < logLines; ++i) {
        QLabel* label = m_logLabels[i];
        const qsizetype index = first + i;
        if (index >= log.size()) {
            label->clear();
            label->hide();
            continue;
        }
        const OrchestratorLogLine& line = log[index];
        label->setText(prefix(line.kind) + line.text);
        setTextColour(label, line.kind == OrchestratorLogLine::Kind::error ? ChromeLook::color(look.palette.error)
                                                                           : look.dimText());
        label->show();
    }
}

void OrchestratorCardBody::refreshConfirm() {
    const PendingConfirms& confirms = m_model->fleet().pendingConfirms();
    // constFind() neither inserts an entry nor detaches the container, so looking for a command
    // leaves the fleet's data untouched. The iterator is used only inside this call; the button
    // actions carry the id instead.
    const auto pending = confirms.constFind(m_orchestrator);
    m_confirmBox->setVisible(pending != confirms.constEnd());
    if (pending == confirms.constEnd()) return;
    const ChromeLook look = ChromeLook::current();
    m_confirmSummary->setText(pending->summary);
    const QUuid id = m_orchestrator;
    BoardButton cancel;
    cancel.title = QStringLiteral("Cancel");
    cancel.keyEquivalent = QStringLiteral("Escape");
    cancel.identifier = QStringLiteral("orchestrator-cancel");
    cancel.action = [this, id] {
        if (m_model) m_model->orchestratorCommands().cancelPendingCommand(id);
    };
    cancel.apply(m_cancel);
    BoardButton confirm;
    // Shows how many actions one click will run: a command with 3 actions reads "Confirm · 3".
    confirm.title = QStringLiteral("Confirm · %1").arg(pending->actions.size());
    confirm.look = BoardButton::Prominent{ChromeLook::color(look.palette.error)};
    confirm.identifier = QStringLiteral("orchestrator-confirm");
    confirm.action = [this, id] {
        if (m_model) m_model->orchestratorCommands().confirmPendingCommand(id);
    };
    confirm.apply(m_confirm);
}

// Handles a plain Escape in the input line while this orchestrator has a command waiting. Anything
// else, such as Shift+Escape, another key or Escape with nothing pending, takes the normal route.
bool OrchestratorCardBody::eventFilter(QObject* watched, QEvent* event) {
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
    if (watched != m_input || !escape || !m_model || !m_model->fleet().pendingConfirms().contains(m_orchestrator))
        return QWidget::eventFilter(watched, event);
    // Taking the override keeps the window-wide Cancel shortcuts of the other cards out of it.
    event->accept();
    // Qt sends ShortcutOverride first and, once that is accepted, the KeyPress. Cancelling only on
    // the second makes one press cancel once.
    if (event->type() == QEvent::KeyPress) m_model->orchestratorCommands().cancelPendingCommand(m_orchestrator);
    return true;
}

// Text made only of spaces counts as empty here. m_sendEnabled is optional, and an unset value
// equals neither true nor false, so the first call and the one after a theme change always draw.
void OrchestratorCardBody::refreshSend() {
    const bool enabled = !m_input->text().trimmed().isEmpty();
    // Drawing the icon again on every keystroke would be waste: only a change of state redraws it.
    if (m_sendEnabled == enabled) return;
    m_sendEnabled = enabled;
    const ChromeLook look = ChromeLook::current();
    BoardButton send;
    send.title = QStringLiteral("Send");
    send.look = BoardButton::Icon{QStringLiteral("arrow-up-circle-fill"), 18,
                                  enabled ? ChromeLook::color(look.palette.accent) : look.dimText()};
    send.enabled = enabled;
    send.help = QStringLiteral("Send");
    send.identifier = QStringLiteral("orchestrator-send");
    send.action = [this] { submit(); };
    send.apply(m_send);
}

void OrchestratorCardBody::submit() {
    // As typed, not trimmed: Return on an empty field still reaches the model, which ignores it.
    const QString text = m_input->text();
    // The text is copied out before this line. Clearing fires textChanged, so refreshSend()
    // disables the button before the model gets the input.
    m_input->clear();
    if (m_model) m_model->submitOrchestratorInput(m_orchestrator, text);
}

// Asks the fleet for the current mode at the moment of the click instead of trusting the button's
// title. The title follows later, when linkingOrchestratorChanged triggers a refresh.
void OrchestratorCardBody::toggleLinking() {
    if (!m_model) return;
    if (m_model->fleet().linkingOrchestrator() == m_orchestrator)
        m_model->endLinking();
    else
        m_model->beginLinking(m_orchestrator);
}

}  // namespace mirvel
