#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The program's pictures, drawn at run time so that no image file has to be shipped.
namespace Pictures {

enum class Icon {
    AddFile,
    AddFolder,
    ClearList,
    Send,
    Preview,
    Exit,
    AddressBook,
    AddressBookFile,
    AddressBookPass,
    AddRecipient,
    Refresh,
    ChooseFolder,
    Search,
    Resend,
    Save,
    Import,
    Export,
    CheckUpdate,
};

// A button or menu picture, crisp at 16, 24 and 48 pixels.
QIcon icon(Icon which);

// The program's picture: a padlock over a sealed envelope on a blue ground.
QPixmap programPicture(const QSize& size);

// The small database picture of the splash window.
QPixmap databasePicture(int side);

} // namespace Pictures
