// The sending page's recipient buttons: the address book's window and the adding of the
// typed recipients to the book.
#include "shell/widgets/SendingPage.h"

#include "delivery/widgets/TfrmOdbiorca.h"
#include "platform/Dialogs.h"
#include "store/AddressBookTable.h"
#include "store/TDataModule1.h"

#include <QLineEdit>

namespace {

const QString kOpenBook = QStringLiteral("otworzyć książki adresowej");
const QString kAddToBook = QStringLiteral("dodać odbiorców do książki adresowej");

// The book lives in the database: without one it is neither shown nor added to.
bool databaseFor(const QString& what, bool databaseAvailable, Dialogs& dialogs)
{
    if (!databaseAvailable)
        dialogs.message(TDataModule1::unavailableMessage(what));
    return databaseAvailable;
}

} // namespace

void SendingPage::address_book_btnClick()
{
    if (frmOdbiorca && databaseFor(kOpenBook, m_databaseAvailable, m_dialogs))
        frmOdbiorca->chooseRecipients(TfrmOdbiorca::fileAndPasswordKind()).applyTo(file_to_edt, pass_to_edt);
}

void SendingPage::address_book_file_btnClick()
{
    if (frmOdbiorca && databaseFor(kOpenBook, m_databaseAvailable, m_dialogs))
        frmOdbiorca->chooseRecipients(TfrmOdbiorca::fileKind()).applyTo(file_to_edt, pass_to_edt);
}

void SendingPage::address_book_pass__btnClick()
{
    if (frmOdbiorca && databaseFor(kOpenBook, m_databaseAvailable, m_dialogs))
        frmOdbiorca->chooseRecipients(TfrmOdbiorca::passKind()).applyTo(file_to_edt, pass_to_edt);
}

// The entry goes straight into the table; the window need not have been opened in this run.
void SendingPage::PNGSpeedButton3Click()
{
    if (DataModule1 && databaseFor(kAddToBook, m_databaseAvailable, m_dialogs))
        AddressBookTable(*DataModule1).addFrom(m_dialogs, file_to_edt->text(), pass_to_edt->text());
}
