/*
 * Lists the token accounts in a group box and turns clicks into changes. The model's signals lead
 * to rebuild, which sets the warnings, rows and picker from what the model holds. Removing an
 * account or choosing the default writes to the store and then reloads the model, so the widgets
 * follow the stored state and not the click. Adding, renaming and renewing are passed on as sheet
 * steps through m_setSheet.
 */
#include "Mirvel/Accounts/ClaudeAccountsSection.h"

#include "Mirvel/Accounts/SheetLabels.h"
#include "Mirvel/Accounts/TokenSignInModel.h"
#include "Mirvel/Widgets/DestructiveAlert.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvel {

using cobaltine::ClaudeAccount;
using cobaltine::ClaudeAccountStore;

namespace {

// Picker data for the main sign-in, which the model expresses as no default account id. It has to
// equal the id that the main choice gives, as rebuild searches for it.
const QString mainTag = QStringLiteral("main");

// QLabel guesses the format by default, so an account named <b>x</b> would show as a bold x; plain
// text shows it as typed.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

QString ClaudeAccountsSection::unreadableText() {
    return ClaudeAccountStore::fileName +
           QStringLiteral(" can't be read — consoles on a token account won't start until it can.");
}

// Builds the fixed widgets once; rebuild later replaces the rows and adjusts what depends on the
// model.
ClaudeAccountsSection::ClaudeAccountsSection(cobaltine::ClaudeAccountsModel* accounts,
                                             ClaudeAccountSheet::StepBinding setSheet, QColor errorColour,
                                             QWidget* parent)
    : QGroupBox(QStringLiteral("Claude accounts"), parent), m_accounts(accounts), m_setSheet(std::move(setSheet)),
      m_errorColour(errorColour) {
    auto* layout = new QVBoxLayout(this);
    m_unreadable = SheetLabels::footnote(unreadableText(), this);
    m_unreadable->setObjectName(QStringLiteral("claude-accounts-unreadable"));
    m_unreadable->setAccessibleName(QStringLiteral("claude-accounts-unreadable"));
    SheetLabels::makeError(m_unreadable, m_errorColour);
    layout->addWidget(m_unreadable);
    m_temporary = SheetLabels::footnote(temporaryText, this);
    m_temporary->setObjectName(QStringLiteral("claude-accounts-temporary"));
    SheetLabels::makeError(m_temporary, m_errorColour);
    layout->addWidget(m_temporary);

    auto* mainRow = new QHBoxLayout;
    mainRow->addWidget(plain(ClaudeAccountStore::mainName, this));
    mainRow->addStretch(1);
    QLabel* mainValue = plain(QStringLiteral("Your Claude sign-in"), this);
    SheetLabels::makeSecondary(mainValue);
    mainRow->addWidget(mainValue);
    layout->addLayout(mainRow);

    // Rows have a container of their own, so rebuild can empty its layout without touching the
    // widgets around it.
    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);

    QPushButton* add = SheetLabels::button(QStringLiteral("Add account…"), this);
    add->setObjectName(QStringLiteral("claude-account-add"));
    add->setAccessibleName(QStringLiteral("claude-account-add"));
    connect(add, &QPushButton::clicked, this, [this] { m_setSheet(ClaudeAccountSheet::Step::name()); });
    layout->addWidget(add, 0, Qt::AlignLeft);

    m_pickerRow = new QWidget(this);
    auto* pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(plain(QStringLiteral("New consoles use"), m_pickerRow));
    pickerLayout->addStretch(1);
    m_picker = new QComboBox(m_pickerRow);
    pickerLayout->addWidget(m_picker);
    // activated is emitted for a user's choice only, so the setCurrentIndex in rebuild does not
    // lead back into chooseDefault.
    connect(m_picker, &QComboBox::activated, this, &ClaudeAccountsSection::chooseDefault);
    layout->addWidget(m_pickerRow);

    QLabel* footnote = SheetLabels::footnote(footnoteText, this);
    SheetLabels::makeSecondary(footnote);
    layout->addWidget(footnote);
    m_errorLabel = SheetLabels::footnote({}, this);
    SheetLabels::makeError(m_errorLabel, m_errorColour);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    // One reload may emit several of these and so rebuild more than once; rebuild starts from the
    // model each time, so repeats do no more than the first.
    connect(accounts, &cobaltine::ClaudeAccountsModel::accountsChanged, this, &ClaudeAccountsSection::rebuild);
    connect(accounts, &cobaltine::ClaudeAccountsModel::defaultAccountIdChanged, this, &ClaudeAccountsSection::rebuild);
    connect(accounts, &cobaltine::ClaudeAccountsModel::listUnreadableChanged, this, &ClaudeAccountsSection::rebuild);
    // The signals report later changes only, so the first fill is made by hand.
    rebuild();
}

// Makes a short date from the locale's long format. For "dddd, MMMM d, yyyy", the weekday and its
// comma become a space, MMMM becomes MMM, and trimming leaves "MMM d, yyyy".
QString ClaudeAccountsSection::abbreviatedDate(const QDateTime& moment, const QLocale& locale) {
    static const QRegularExpression weekday(QStringLiteral("\\s*d{4}[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    // A space, not nothing, so that the parts on either side of a weekday do not run together.
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    // A weekday at the end leaves its separator behind: "d MMMM yyyy, dddd" has become "d MMM
    // yyyy," by now, and the loop cuts the comma.
    while (format.startsWith(QLatin1Char(',')) || format.endsWith(QLatin1Char(',')))
        format = (format.startsWith(QLatin1Char(',')) ? format.mid(1) : format.chopped(1)).trimmed();
    // Converted before the day is taken: 23:30 UTC is already the next day for a user two hours
    // ahead.
    return locale.toString(moment.toLocalTime().date(), format);
}

QString ClaudeAccountsSection::tokenAgeText(const ClaudeAccount& account) {
    return QStringLiteral("Token saved ") + abbreviatedDate(account.tokenSavedAt) + QStringLiteral(" · renew by ") +
           abbreviatedDate(account.renewBy());
}

// Brings the widgets in line with the model. It may run at any time, also from within a click on
// one of its own rows or a choice in the picker.
void ClaudeAccountsSection::rebuild() {
    if (!m_accounts) return;
    m_unreadable->setVisible(m_accounts->listUnreadable());
    m_temporary->setVisible(m_accounts->tokensAreTemporary());
    // A row may be the sender of what led here (its "Remove"), so it goes later.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            // Takes the row out of the container now, though its deletion waits for the event
            // loop.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt gives the item to the caller, and deleting a widget's item does not delete the
        // widget, hence the two separate steps.
        delete item;
    }
    for (const ClaudeAccount& account : m_accounts->accounts()) {
        QWidget* row = accountRow(account);
        m_rowsLayout->addWidget(row);
        row->show();  // at once, not on the next turn of the event loop
    }

    // The picker is refilled only when its entries changed: this may run inside its own signal.
    const QList<cobaltine::ClaudeAccountChoice> choices = m_accounts->choices();
    // Names are compared as well as ids, since a rename keeps the count and the ids. With
    // different counts the loop does not start.
    bool same = m_picker->count() == choices.size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = m_picker->itemText(i) == choices[i].name && m_picker->itemData(i).toString() == choices[i].id();
    if (!same) {
        // Emptying and refilling move the current index; blocked signals keep those passing values
        // from anyone listening.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        for (const cobaltine::ClaudeAccountChoice& choice : choices) m_picker->addItem(choice.name, choice.id());
    }
    const std::optional<QUuid>& selected = m_accounts->defaultAccountId();
    // The match is by exact text, so the id must be written as the choices write theirs: no
    // braces, upper case. QUuid prints lower case, so an id that starts with 3f2a is looked up as
    // 3F2A.
    const int index = m_picker->findData(selected ? selected->toString(QUuid::WithoutBraces).toUpper() : mainTag);
    // findData gives -1 when the default is not among the entries; the first one is shown then.
    m_picker->setCurrentIndex(index < 0 ? 0 : index);
    m_pickerRow->setVisible(!m_accounts->accounts().isEmpty());
}

// Builds the row for one account. The handlers capture copies, since a click comes long after the
// reference passed in here has ended.
QWidget* ClaudeAccountsSection::accountRow(const ClaudeAccount& account) {
    auto* row = new QWidget(m_rows);
    row->setProperty("accountId", account.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(plain(account.name, row));
    QLabel* age = SheetLabels::footnote(tokenAgeText(account), row);
    SheetLabels::makeSecondary(age);
    text->addWidget(age);
    layout->addLayout(text);
    layout->addStretch(1);

    QPushButton* rename = SheetLabels::button(QStringLiteral("Rename…"), row);
    connect(rename, &QPushButton::clicked, this,
            [this, account] { m_setSheet(ClaudeAccountSheet::Step::rename(account)); });
    QPushButton* renew = SheetLabels::button(QStringLiteral("Renew token…"), row);
    connect(renew, &QPushButton::clicked, this, [this, id = account.id] {
        // The row can outlive the model, so this is tested at the click.
        if (!m_accounts) return;
        // A new model for each click, so the sheet starts a new sign-in instead of going on with
        // an earlier one. Renew carries the id of an existing account, where Add carries a new
        // name.
        auto model = std::make_shared<TokenSignInModel>(TokenSignInModel::Renew{id}, m_accounts.data());
        m_setSheet(ClaudeAccountSheet::Step::signIn(std::move(model)));
    });
    QPushButton* remove = SheetLabels::button(QStringLiteral("Remove"), row);
    QPalette palette = remove->palette();
    // Only the button text takes the error colour, to set the destructive action apart from its
    // neighbours.
    palette.setColor(QPalette::ButtonText, m_errorColour);
    remove->setPalette(palette);
    connect(remove, &QPushButton::clicked, this, [this, account] { confirmRemove(account); });
    for (QPushButton* button : {rename, renew, remove}) layout->addWidget(button);
    return row;
}

// Asks first, then removes. A declined alert returns before anything is changed.
void ClaudeAccountsSection::confirmRemove(const ClaudeAccount& account) {
    if (!m_accounts) return;
    const std::shared_ptr<ClaudeAccountStore>& store = m_accounts->store();
    const QString message = QStringLiteral("Remove ") + store->accountName(account.id) + QLatin1Char('?');
    if (!runDestructiveAlert(message, removeInformativeText, QStringLiteral("Remove"), window())) return;
    const std::optional<cobaltine::ClaudeAccountError> error = store->remove(account.id);
    // Runs whether or not the removal worked. It may rebuild the rows, and with them the one whose
    // button was clicked.
    m_accounts->reload();
    if (error) setError(error->description());
}

// Stores the picked entry as the default for new consoles; a negative index means no entry and is
// ignored.
void ClaudeAccountsSection::chooseDefault(int index) {
    if (!m_accounts || index < 0) return;
    const QString tag = m_picker->itemData(index).toString();
    // Stays empty for the main sign-in, which is how the store is told to use no account.
    std::optional<QUuid> accountId;
    if (tag != mainTag) {
        const QUuid parsed = QUuid::fromString(tag);
        // fromString gives a null id for text it cannot parse, and that leaves accountId empty as
        // well.
        if (!parsed.isNull()) accountId = parsed;
    }
    const std::optional<cobaltine::ClaudeAccountError> error = m_accounts->store()->setDefaultAccount(accountId);
    m_accounts->reload();
    if (error) setError(error->description());
    rebuild();  // the picker shows what the model holds, also when nothing changed
}

// rebuild does not touch this label, so a message set just before a rebuild stays on show.
void ClaudeAccountsSection::setError(const QString& text) {
    m_error = text;
    m_errorLabel->setText(text);
    m_errorLabel->show();
}

}  // namespace mirvel
