// The main window's password area and archive name.
#include "shell/widgets/Tmain.h"

#include "model/PackageState.h"
#include "package/ArchiveName.h"
#include "package/PackageSession.h"
#include "package/Password.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include "platform/widgets/ReadableLabel.h"
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// The length field's value, brought within its bounds; the field then shows what was read.
int readLength(QSpinBox* field)
{
    const int length = readPasswordLength(field->cleanText());
    field->setValue(length);
    return length;
}

// The label interprets markup: a shown password is escaped, and its blanks are kept
// visible, since rich text would fold a run of them into one.
QString passwordMarkup(const QString& password)
{
    return password.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

} // namespace

void Tmain::pass_generate()
{
    PasswordOptions options;
    options.length = readLength(pass_length_edtnum);
    options.digits = use_digits_chk->isChecked();
    options.specialChars = use_special_chars_chk->isChecked();
    options.noSimilarChars = no_similar_chars_chk->isChecked();
    m_package->setPassword(::pass_generate(options));
    show_password_chkClick();
}

// The mask follows the length field, not the password in force.
void Tmain::show_password_chkClick()
{
    rHTMLLabel1->setText(show_password_chk->isChecked() ? passwordMarkup(m_package->state().g_current_password)
                                                        : generate_stars(readLength(pass_length_edtnum)));
}

void Tmain::rHTMLLabel1Click()
{
    QGuiApplication::clipboard()->setText(m_package->state().g_current_password);
    show_password_chkClick();
    rHTMLLabel1->setText(rHTMLLabel1->text() + QStringLiteral(" <i>skopiowane do schowka</i>"));
}

void Tmain::refresh_password_btnClick()
{
    if (!m_package->mayRenewPassword())
        return;
    pass_generate();
}

void Tmain::generate_file_name()
{
    QString error;
    const QString name = ::generate_file_name(Paths::tempFolder(), &error, file_location_edt->text());
    if (name.isEmpty()) {
        m_dialogs.message(error);
        return;
    }
    file_location_edt->setText(name);
}

void Tmain::refresh_file_name_btnClick()
{
    if (!m_package->mayRenewName())
        return;
    generate_file_name();
}

// The user picks a folder and may type a new name, so this is a save chooser, which
// also warns before an existing file would be overwritten by the archive.
void Tmain::choose_folder_btnClick()
{
    const QString chosen =
        m_dialogs.saveFileName(QStringLiteral("Wybierz folder"), QString(), file_location_edt->text());
    if (!chosen.isEmpty())
        file_location_edt->setText(chosen);
}
