// The sending page's password area and archive name.
#include "shell/widgets/SendingPage.h"

#include "model/PackageState.h"
#include "package/PackageSession.h"
#include "package/Password.h"
#include "platform/Dialogs.h"

#include "platform/widgets/ReadableLabel.h"
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// The label interprets markup: a shown password is escaped, and its blanks are kept
// visible, since rich text would fold a run of them into one.
QString passwordMarkup(const QString& password)
{
    return password.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

} // namespace

// The length is read from the field's text as it stands, also while it is no number yet.
void SendingPage::passwordOptionsChange()
{
    PasswordOptions& options = m_package->draft().password;
    options.length = readPasswordLength(pass_length_edtnum->cleanText());
    options.digits = use_digits_chk->isChecked();
    options.specialChars = use_special_chars_chk->isChecked();
    options.noSimilarChars = no_similar_chars_chk->isChecked();
}

// The mask follows the length field, not the password in force; the field shows the length
// read from it, within its bounds.
void SendingPage::show_password_chkClick()
{
    const int length = m_package->draft().password.length;
    pass_length_edtnum->setValue(length);
    rHTMLLabel1->setText(show_password_chk->isChecked() ? passwordMarkup(m_package->state().g_current_password)
                                                        : generate_stars(length));
}

void SendingPage::rHTMLLabel1Click()
{
    QGuiApplication::clipboard()->setText(m_package->state().g_current_password);
    show_password_chkClick();
    rHTMLLabel1->setText(rHTMLLabel1->text() + QStringLiteral(" <i>skopiowane do schowka</i>"));
}

void SendingPage::refresh_password_btnClick()
{
    m_package->renewPassword();
}

void SendingPage::refresh_file_name_btnClick()
{
    m_package->renewName();
}

// The user picks a folder and may type a new name, so this is a save chooser, which
// also warns before an existing file would be overwritten by the archive.
void SendingPage::choose_folder_btnClick()
{
    const QString chosen =
        m_dialogs.saveFileName(QStringLiteral("Wybierz folder"), QString(), file_location_edt->text());
    if (!chosen.isEmpty())
        file_location_edt->setText(chosen);
}

void SendingPage::showLocation()
{
    file_location_edt->setText(m_package->draft().location);
}
