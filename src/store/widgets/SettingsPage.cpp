/*
 * Builds the controls of the settings page's two inner pages, binds each control that a settings
 * column names to the settings record through a RecordBinding, and handles the method choices and
 * the tool bar. The constructor builds both pages before the binding loop, because bindControl
 * finds controls by object name among their children. It connects the handlers last, once every
 * widget they use exists. enter() selects the methods in force under signal blockers, then fills
 * the controls from the record. Save, import and export go through the record and its data module;
 * a successful save, and the import's completion callback, reload the settings and disable the
 * save button again.
 */
#include "store/widgets/SettingsPage.h"

#include "model/Settings.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/SmimeSigner.h"
#include "store/SettingsColumns.h"
#include "store/SettingsExport.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "store/widgets/RecordBinding.h"

#include "platform/widgets/Controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using Controls::captionFor;
using Controls::named;

namespace {

// Each helper here creates a widget under parent and passes it through named with the given name.
// That name is the text a settings column's control entry must match for bindControl to find and
// bind the widget.
QGroupBox* group(const char* name, const QString& title, QWidget* parent)
{
    return named(new QGroupBox(title, parent), name);
}

QLineEdit* edit(const char* name, QWidget* parent)
{
    return named(new QLineEdit(parent), name);
}

// The least height is five text lines plus 12 pixels, so a memo never shrinks to one line; at a
// line spacing of 16 that is 16 * 5 + 12 = 92 pixels. Because Tab changes focus, Tab moves to the
// next control instead of typing a tab character, which keeps the page's Tab order working.
QPlainTextEdit* memo(const char* name, QWidget* parent)
{
    auto* memo = named(new QPlainTextEdit(parent), name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 5 + 12);
    return memo;
}

// Plain text format keeps Qt from taking the variable list for rich text; the italics set these
// notes apart from the captions above the controls.
QLabel* markupLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setItalic(true);
    label->setFont(font);
    return label;
}

// The caption goes at row and its control directly below at row + 1, so each pair takes two grid
// rows; that is why callers place pairs at rows 0, 2 and 4.
void putIntoGrid(QGridLayout* grid, QWidget* caption, QWidget* control, int row, int column)
{
    grid->addWidget(caption, row, column);
    grid->addWidget(control, row + 1, column);
}

} // namespace

// dsConfig must exist before the binding loop uses it, and both pages must be built first because
// controls are looked up by name in them. If any column names a control that is missing or of an
// unbound type, bindControl throws and construction fails.
SettingsPage::SettingsPage(QWidget* basic, QWidget* advanced, const Tools& tools, SettingsRecord& record,
                           Settings& settings, Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_tools(tools), m_record(record), m_settings(settings), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("settingsPage"));
    dsConfig = named(new RecordBinding(record, this), "dsConfig");
    buildBasic(basic);
    buildAdvanced(advanced);

    // Columns with a null control have no widget here and are skipped.
    for (const SettingsColumn& column : settingsColumns())
        if (column.control)
            bindControl(basic, advanced, column);
    connectHandlers();
}

// findChild searches all descendants, so controls nested in group boxes and in the scroll area's
// content are found. The basic page is searched first, so a name present on both pages binds the
// basic one. The cast order picks the binding overload. A null control, when the name is on
// neither page, fails every cast and reaches the throw, just like a widget of another type.
void SettingsPage::bindControl(QWidget* basic, QWidget* advanced, const SettingsColumn& column)
{
    QWidget* control = basic->findChild<QWidget*>(QLatin1String(column.control));
    if (!control)
        control = advanced->findChild<QWidget*>(QLatin1String(column.control));
    const QString name = QLatin1String(column.name);
    if (auto* box = qobject_cast<QCheckBox*>(control))
        dsConfig->bind(box, name);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        dsConfig->bind(memo, name);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        dsConfig->bind(edit, name);
    else
        throw PlatformError(QStringLiteral("Strona ustawień nie ma pola %1 dla kolumny %2.").arg(column.control, name));
}

void SettingsPage::buildBasic(QWidget* page)
{
    // The three groups are taller than a small window; the page scrolls then.
    auto* scroll = new QScrollArea(page);
    // Resizable content follows the viewport's width, and with the horizontal bar off the page
    // only ever scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's controls are the Tab stops; the scroll area follows them and needs no stop,
    // which would be a nameless, silent one.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content widget holds all three groups; setWidget hands its ownership to the scroll area.
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    // Zero margins let the scroll area fill the whole page.
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll);

    // E-mail: the method, then the server settings.
    rGroupBox5 = group("rGroupBox5", QStringLiteral("Wysyłanie wiadomości email"), content);
    RadioGroup1 = group("RadioGroup1", QStringLiteral("Sposób wysyłania"), rGroupBox5);
    RadioButton1 = named(new QRadioButton(QStringLiteral("Outlook (interfejs OLE)"), RadioGroup1), "RadioButton1");
    RadioButton2 = named(new QRadioButton(QStringLiteral("Simple MAPI"), RadioGroup1), "RadioButton2");
    RadioButton3 = named(new QRadioButton(QStringLiteral("Serwer SMTP"), RadioGroup1), "RadioButton3");
    RadioButton7 =
        named(new QRadioButton(QStringLiteral("Ustawienia pobrane ze strony producenta programu"), RadioGroup1),
              "RadioButton7");
    // Codes 1 and 2 come only from a stored or imported row; the user cannot choose them.
    RadioButton1->setVisible(false);
    RadioButton2->setVisible(false);
    // The ids are the MailMethod codes, so checkedId in selectedMailMethod converts straight back
    // to the enum. The group is exclusive, so checking one button unchecks the others, hidden ones
    // included.
    mailMethods = new QButtonGroup(this);
    mailMethods->addButton(RadioButton1, int(MailMethod::Outlook));
    mailMethods->addButton(RadioButton2, int(MailMethod::SimpleMapi));
    mailMethods->addButton(RadioButton3, int(MailMethod::OwnSmtp));
    mailMethods->addButton(RadioButton7, int(MailMethod::MakerSmtp));
    auto* methods = new QHBoxLayout(RadioGroup1);
    // The two hidden buttons stay in the row, but a hidden widget takes no room in a Qt layout, so
    // only the two visible choices show.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton7})
        methods->addWidget(button);
    methods->addStretch(1);

    RadioGroup2 = group("RadioGroup2", QStringLiteral("Ustawienia serwera"), rGroupBox5);
    rDBEdit1 = edit("rDBEdit1", RadioGroup2);
    rDBEdit2 = edit("rDBEdit2", RadioGroup2);
    rDBEdit3 = edit("rDBEdit3", RadioGroup2);
    rDBEdit7 = edit("rDBEdit7", RadioGroup2);
    rDBEdit4 = edit("rDBEdit4", RadioGroup2);
    // The stored value is ciphertext; it is never shown as text.
    rDBEdit4->setEchoMode(QLineEdit::Password);
    rDBEdit4->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    rDBEdit6 = edit("rDBEdit6", RadioGroup2);
    rDBEdit5 = edit("rDBEdit5", RadioGroup2);
    rDBCheckBox1 = named(new QCheckBox(QStringLiteral("start TLS"), RadioGroup2), "rDBCheckBox1");
    // On Linux there is no system certificate store to sign from: the certificate is a file
    // in the data folder. The caption says which file and the hint which folder; a check box
    // does not wrap, and a longer caption would widen the page beyond a small window.
    rDBCheckBox3 = named(new QCheckBox(QStringLiteral("podpisywanie wiadomości certyfikatem z pliku %1 lub %2")
                                           .arg(SmimeSigner::p12FileName(), SmimeSigner::pemFileName()),
                                       RadioGroup2),
                         "rDBCheckBox3");
    // The tool tip and the accessible description carry the same folder hint, so screen reader
    // users get it as well as mouse users.
    const QString signingHint = QStringLiteral("Certyfikat z kluczem bez hasła: %1 (PKCS#12) lub %2 (PEM) w folderze "
                                               "%3")
                                    .arg(SmimeSigner::p12FileName(), SmimeSigner::pemFileName(),
                                         QDir::toNativeSeparators(Paths::programFolder()));
    rDBCheckBox3->setToolTip(signingHint);
    rDBCheckBox3->setAccessibleDescription(signingHint);
    // Unlike the other captions, the reply-to caption is kept in a member, because
    // putReplyToIntoServerGroup and putReplyToIntoMailGroup move it together with its edit between
    // two layouts.
    rDBEdit3Caption = captionFor(rDBEdit3, QStringLiteral("Odpowiedz do (adres email)"), RadioGroup2);
    // Kept as a member for the same move. Rows 0 and 1 hold sender, friendly name and reply-to;
    // rows 2 and 3 hold login, password and server; rows 4 and 5 hold the port, and the check
    // boxes follow.
    m_serverLayout = new QGridLayout(RadioGroup2);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit1, QStringLiteral("Nadawca (adres email)"), RadioGroup2), rDBEdit1, 0,
                0);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit2, QStringLiteral("Przyjazna nazwa"), RadioGroup2), rDBEdit2, 0, 1);
    putIntoGrid(m_serverLayout, rDBEdit3Caption, rDBEdit3, 0, 2);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit7, QStringLiteral("SMTP Login"), RadioGroup2), rDBEdit7, 2, 0);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit4, QStringLiteral("SMTP Hasło"), RadioGroup2), rDBEdit4, 2, 1);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit6, QStringLiteral("SMTP Serwer"), RadioGroup2), rDBEdit6, 2, 2);
    putIntoGrid(m_serverLayout, captionFor(rDBEdit5, QStringLiteral("SMTP Port"), RadioGroup2), rDBEdit5, 4, 0);
    // Row 5 is the port edit's row, so start TLS stands beside the port; the signing check box
    // gets its own row across all three columns.
    m_serverLayout->addWidget(rDBCheckBox1, 5, 1);
    m_serverLayout->addWidget(rDBCheckBox3, 6, 0, 1, 3);
    // Equal stretch keeps the three columns the same width.
    for (int column = 0; column < 3; ++column)
        m_serverLayout->setColumnStretch(column, 1);

    // The choice above the settings: the captions are too long to stand beside them.
    // While the server group is hidden, the reply-to edit stands under the choice.
    m_mailReplyToSlot = new QVBoxLayout;
    // From top to bottom: the choice, the reply-to slot, the server group. The slot starts empty,
    // because the reply-to pair was placed in the server grid at row 0, column 2.
    auto* mail = new QVBoxLayout(rGroupBox5);
    mail->addWidget(RadioGroup1);
    mail->addLayout(m_mailReplyToSlot);
    mail->addWidget(RadioGroup2);

    // Password by SMS: the method, then the gateway settings.
    rGroupBox6 = group("rGroupBox6", QStringLiteral("Wysyłanie wiadomości sms"), content);
    rGroupBox13 = group("rGroupBox13", QStringLiteral("Sposób wysyłania"), rGroupBox6);
    RadioButton4 = named(new QRadioButton(QStringLiteral("Kod QR"), rGroupBox13), "RadioButton4");
    RadioButton5 = named(new QRadioButton(QStringLiteral("SMS API"), rGroupBox13), "RadioButton5");
    RadioButton6 =
        named(new QRadioButton(QStringLiteral("Ustawienia pobrane ze strony producenta programu"), rGroupBox13),
              "RadioButton6");
    // Same scheme as the e-mail choice: the ids are SmsMethod codes, which selectedSmsMethod reads
    // back.
    smsMethods = new QButtonGroup(this);
    smsMethods->addButton(RadioButton4, int(SmsMethod::QrCode));
    smsMethods->addButton(RadioButton5, int(SmsMethod::OwnGateway));
    smsMethods->addButton(RadioButton6, int(SmsMethod::MakerGateway));
    auto* smsChoice = new QHBoxLayout(rGroupBox13);
    for (QRadioButton* button : {RadioButton4, RadioButton5, RadioButton6})
        smsChoice->addWidget(button);
    smsChoice->addStretch(1);

    rGroupBox14 = group("rGroupBox14", QStringLiteral("Ustawienia API"), rGroupBox6);
    rDBEdit9 = edit("rDBEdit9", rGroupBox14);
    rDBEdit10 = edit("rDBEdit10", rGroupBox14);
    rDBEdit11 = edit("rDBEdit11", rGroupBox14);
    smsVariablesLabel =
        markupLabel("smsVariablesLabel", QStringLiteral("dostępne zmiennie {numer_telefonu} i {tresc}"), rGroupBox14);
    auto* gateway = new QGridLayout(rGroupBox14);
    putIntoGrid(gateway, captionFor(rDBEdit9, QStringLiteral("Adres API"), rGroupBox14), rDBEdit9, 0, 0);
    putIntoGrid(gateway, captionFor(rDBEdit11, QStringLiteral("Numer telefonu nadawcy"), rGroupBox14), rDBEdit11, 0, 1);
    // The call path caption, its edit and the variables note each span both columns, below the
    // address and sender number pairs.
    gateway->addWidget(captionFor(rDBEdit10, QStringLiteral("Ścieżka wywołania"), rGroupBox14), 2, 0, 1, 2);
    gateway->addWidget(rDBEdit10, 3, 0, 1, 2);
    gateway->addWidget(smsVariablesLabel, 4, 0, 1, 2);
    gateway->setColumnStretch(0, 1);
    gateway->setColumnStretch(1, 1);

    auto* sms = new QVBoxLayout(rGroupBox6);
    sms->addWidget(rGroupBox13);
    sms->addWidget(rGroupBox14);

    // Templates.
    rGroupBox7 = group("rGroupBox7", QStringLiteral("Szablony"), content);
    rDBEdit8 = edit("rDBEdit8", rGroupBox7);
    rDBEdit12 = edit("rDBEdit12", rGroupBox7);
    rDBMemo1 = memo("rDBMemo1", rGroupBox7);
    rDBMemo2 = memo("rDBMemo2", rGroupBox7);
    mailVariablesLabel =
        markupLabel("mailVariablesLabel",
                    QStringLiteral("dostępne zmiennie {zawartość pliku} {numer_telefonu} {plik} {hasło}"), rGroupBox7);
    auto* templates = new QGridLayout(rGroupBox7);
    putIntoGrid(templates, captionFor(rDBEdit8, QStringLiteral("Temat domyślny"), rGroupBox7), rDBEdit8, 0, 0);
    putIntoGrid(templates,
                captionFor(rDBEdit12, QStringLiteral("Tekst gdy hasło zostanie przekazane poza programem"), rGroupBox7),
                rDBEdit12, 0, 1);
    putIntoGrid(templates, captionFor(rDBMemo1, QStringLiteral("Szablon wiadomości email"), rGroupBox7), rDBMemo1, 2,
                0);
    putIntoGrid(templates, captionFor(rDBMemo2, QStringLiteral("Szablon wiadomości SMS"), rGroupBox7), rDBMemo2, 2, 1);
    // The variables note sits only under the e-mail template column, in row 4, after the memo
    // pairs at rows 2 and 3.
    templates->addWidget(mailVariablesLabel, 4, 0);
    templates->setColumnStretch(0, 1);
    templates->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(content);
    layout->addWidget(rGroupBox5);
    layout->addWidget(rGroupBox6);
    // Only the templates group gets stretch, so extra height goes to it and its memos rather than
    // to the e-mail and SMS groups.
    layout->addWidget(rGroupBox7, 1);
}

void SettingsPage::buildAdvanced(QWidget* page)
{
    rGroupBox16 = group("rGroupBox16", QStringLiteral("Inne"), page);
    rDBEdit13 = edit("rDBEdit13", rGroupBox16);
    auto* other = new QGridLayout(rGroupBox16);
    other->addWidget(
        captionFor(rDBEdit13, QStringLiteral("Maksymalna wielkość załącznika wiadomości email"), rGroupBox16), 0, 0, 1,
        2);
    // The caption spans both columns, but the edit sits in column 0 and only column 1 stretches,
    // so the edit stays narrow under its long caption.
    other->addWidget(rDBEdit13, 1, 0);
    other->setColumnStretch(1, 1);

    rGroupBox15 = group("rGroupBox15", QStringLiteral("Archiwum"), page);
    rDBCheckBox4 =
        named(new QCheckBox(QStringLiteral("zapisuj wygenerowane pliki do bazy danych"), rGroupBox15), "rDBCheckBox4");
    delete_database_btn =
        named(new QPushButton(QStringLiteral("Usuń bezpowrotnie bazę danych archiwum i konfiguracji"), rGroupBox15),
              "delete_database_btn");
    // Bold red text marks the page's one destructive action; the red is set through the palette's
    // ButtonText role.
    QFont bold = delete_database_btn->font();
    bold.setBold(true);
    delete_database_btn->setFont(bold);
    QPalette red = delete_database_btn->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    delete_database_btn->setPalette(red);
    auto* archive = new QVBoxLayout(rGroupBox15);
    archive->addWidget(rDBCheckBox4);
    // Left alignment keeps the button at its natural width instead of spanning the group.
    archive->addWidget(delete_database_btn, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(rGroupBox16);
    layout->addWidget(rGroupBox15);
    // The trailing stretch holds both groups at the top of the page.
    layout->addStretch(1);
}

std::optional<MailMethod> SettingsPage::selectedMailMethod() const
{
    // checkedId is -1 when no button of the group is checked, and any negative id becomes nullopt.
    // Otherwise the id is the code the button was added with; for example, RadioButton3 checked
    // gives MailMethod::OwnSmtp.
    const int id = mailMethods->checkedId();
    return id < 0 ? std::nullopt : std::optional(MailMethod(id));
}

std::optional<SmsMethod> SettingsPage::selectedSmsMethod() const
{
    // Same rule for the SMS group; for example, RadioButton5 checked gives SmsMethod::OwnGateway.
    const int id = smsMethods->checkedId();
    return id < 0 ? std::nullopt : std::optional(SmsMethod(id));
}

void SettingsPage::putReplyToIntoServerGroup()
{
    // Adding a widget to a layout reparents it to the layout's widget, so the edit's parent tells
    // where it sits: RadioGroup2 for the grid, rGroupBox5 for the slot. The check leaves the pair
    // in place on repeated calls.
    if (rDBEdit3->parentWidget() != RadioGroup2) {
        m_mailReplyToSlot->removeWidget(rDBEdit3Caption);
        m_mailReplyToSlot->removeWidget(rDBEdit3);
        // Back to the cell the pair was first given: caption at row 0, edit at row 1, column 2.
        putIntoGrid(m_serverLayout, rDBEdit3Caption, rDBEdit3, 0, 2);
    }
    // Reparenting hides a widget, so caption and edit are shown again whether or not they moved.
    rDBEdit3Caption->setVisible(true);
    rDBEdit3->setVisible(true);
}

void SettingsPage::putReplyToIntoMailGroup()
{
    if (rDBEdit3->parentWidget() != rGroupBox5) {
        m_serverLayout->removeWidget(rDBEdit3Caption);
        m_serverLayout->removeWidget(rDBEdit3);
        // Caption first, so it stands above the edit in the vertical slot.
        m_mailReplyToSlot->addWidget(rDBEdit3Caption);
        m_mailReplyToSlot->addWidget(rDBEdit3);
    }
    rDBEdit3Caption->setVisible(true);
    rDBEdit3->setVisible(true);
}

void SettingsPage::showMethods(MailMethod mailMethod, SmsMethod smsMethod)
{
    {
        // Blocking the groups and each button keeps the toggled handlers from running, so entering
        // the page does not enable the save button. A code without a button selects nothing and
        // leaves the previous selection.
        const QSignalBlocker mailBlocker(mailMethods);
        const QSignalBlocker smsBlocker(smsMethods);
        if (QAbstractButton* button = mailMethods->button(int(mailMethod))) {
            const QSignalBlocker blocker(button);
            button->setChecked(true);
        }
        if (QAbstractButton* button = smsMethods->button(int(smsMethod))) {
            const QSignalBlocker blocker(button);
            button->setChecked(true);
        }
    }
    // After the blockers end, visibility follows the checked buttons, not the codes, and for
    // Outlook or Simple MAPI the reply-to pair stays where it was. For example, MakerSmtp and
    // QrCode check RadioButton7 and RadioButton4, hide both settings groups and put the reply-to
    // edit under the choice.
    RadioGroup2->setVisible(RadioButton3->isChecked());
    if (mailMethod == MailMethod::OwnSmtp)
        putReplyToIntoServerGroup();
    else if (mailMethod == MailMethod::MakerSmtp)
        putReplyToIntoMailGroup();
    rGroupBox14->setVisible(RadioButton5->isChecked());
}

void SettingsPage::showSelectedMailMethod()
{
    // Outlook and Simple MAPI only hide the server group and leave the reply-to pair where it was;
    // with no button checked, nothing changes.
    if (RadioButton1->isChecked() || RadioButton2->isChecked()) {
        RadioGroup2->setVisible(false);
    } else if (RadioButton3->isChecked()) {
        RadioGroup2->setVisible(true);
        putReplyToIntoServerGroup();
    } else if (RadioButton7->isChecked()) {
        RadioGroup2->setVisible(false);
        putReplyToIntoMailGroup();
    }
}

void SettingsPage::showSelectedSmsMethod()
{
    // With no button checked, the gateway group keeps its current visibility.
    if (RadioButton4->isChecked() || RadioButton6->isChecked())
        rGroupBox14->setVisible(false);
    else if (RadioButton5->isChecked())
        rGroupBox14->setVisible(true);
}

void SettingsPage::connectHandlers()
{
    // Any edit of the record enables saving; the check skips an already enabled button.
    connect(&m_record, &SettingsRecord::editingStarted, this, [this] {
        if (!m_tools.save->isEnabled())
            m_tools.save->setEnabled(true);
    });
    // A choice runs its handler when it becomes selected, by mouse, keyboard or assistive
    // technology alike. Selecting the methods in force when the page is entered happens
    // under signal blockers (showMethods) and changes nothing that needs saving.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton7})
        connect(button, &QRadioButton::toggled, this, [this](bool selected) {
            // In an exclusive group, toggled fires both for the button losing the check and for
            // the one gaining it; acting only on selected runs the handler once per change. Every
            // e-mail button runs RadioButton1Click, and every SMS button runs RadioButton4Click.
            if (selected)
                RadioButton1Click();
        });
    for (QRadioButton* button : {RadioButton4, RadioButton5, RadioButton6})
        connect(button, &QRadioButton::toggled, this, [this](bool selected) {
            if (selected)
                RadioButton4Click();
        });
    connect(delete_database_btn, &QPushButton::clicked, this, &SettingsPage::delete_database_btnClick);
    connect(m_tools.save, &QToolButton::clicked, this, &SettingsPage::save_config_btnClick);
    connect(m_tools.import, &QToolButton::clicked, this, &SettingsPage::ToolButton4Click);
    connect(m_tools.exportTo, &QToolButton::clicked, this, &SettingsPage::ToolButton5Click);
}

void SettingsPage::enter()
{
    // The choices come from m_settings, the methods in force, and are set before the controls are
    // filled from the record's row.
    showMethods(m_settings.mail.g_mail_method, m_settings.sms.g_sms_method);
    dsConfig->fill();
}

void SettingsPage::RadioButton1Click()
{
    showSelectedMailMethod();
    // The selected method is part of what save writes, so a change of method enables the save
    // button just like an edit of a field.
    m_tools.save->setEnabled(true);
}

void SettingsPage::RadioButton4Click()
{
    showSelectedSmsMethod();
    m_tools.save->setEnabled(true);
}

void SettingsPage::save_config_btnClick()
{
    // Without an active record, nothing is saved and the save button keeps its state.
    if (!m_record.isActive()) {
        m_dialogs.message(TDataModule1::unavailableMessage(QStringLiteral("zapisać ustawień")));
        return;
    }
    // A refused row has been explained to the user and stays in editing.
    if (!m_record.save(selectedMailMethod(), selectedSmsMethod()))
        return;
    // Only after a successful save is the button disabled and m_settings reloaded from the record.
    m_tools.save->setEnabled(false);
    m_record.load(m_settings);
}

void SettingsPage::delete_database_btnClick()
{
    // Nothing is dropped unless the user confirms; without a data module, the confirmed request
    // ends silently.
    if (!m_dialogs.question(QStringLiteral("Czy na pewno usunąć bazę danych? Program zostanie zamknięty. "
                                           "Przy ponownym otwarciu zostanie utworzona pusta baza danych.")))
        return;
    TDataModule1* const dataModule = m_record.dataModule();
    if (!dataModule)
        return;
    try {
        // Only SilentAbort is caught here. Any other exception from the script leaves this
        // handler, and databaseDeleted is emitted only after the script returns normally.
        dataModule->executeDropDatabaseScript();
    } catch (const SilentAbort&) {
        // The data module has logged the failure and shown the log; the program stays.
        return;
    }
    emit databaseDeleted();
}

bool SettingsPage::databaseFor(const QString& what)
{
    // Both conditions are needed, because import and export dereference dataModule() right after
    // this check.
    if (m_record.isActive() && m_record.dataModule())
        return true;
    m_dialogs.message(TDataModule1::unavailableMessage(what));
    return false;
}

void SettingsPage::ToolButton4Click()
{
    if (!databaseFor(QStringLiteral("wczytać konfiguracji")))
        return;
    // Any file name, and the dialogs' own titles: the file has no fixed extension.
    const QString fileName = m_dialogs.openFileName(QString(), QString());
    // An empty name ends the import with nothing changed.
    if (fileName.isEmpty())
        return;
    // The SettingsExport is a temporary that lives for this call. When importFrom runs the
    // callback, it closes the record before reloading, so the row is read anew; then enter()
    // reselects the methods and refills the controls.
    SettingsExport(m_dialogs, *m_record.dataModule()).importFrom(fileName, [this] {
        // The imported row takes the place of the record's row, and of any edit not saved.
        m_record.close();
        m_record.load(m_settings);
        m_tools.save->setEnabled(false);
        enter();
    });
}

void SettingsPage::ToolButton5Click()
{
    if (!databaseFor(QStringLiteral("wyeksportować konfiguracji")))
        return;
    // The export asks its own question before it replaces a file.
    const QString fileName = m_dialogs.saveFileName(QString(), QString(), QString(), false);
    // An empty name exports nothing.
    if (fileName.isEmpty())
        return;
    // The export reads through the data module, not from the page's controls, so edits not yet
    // saved are not in the file.
    SettingsExport(m_dialogs, *m_record.dataModule()).exportTo(fileName);
}
