#pragma once

#include <QString>
#include <QStringList>

class QDialog;

// Every modal interaction of the program goes through this interface, so that tests
// can answer it from a script. The Qt implementation lives with the windows.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // An error or a notice in a box with an OK button.
    virtual void message(const QString& text) = 0;

    // A Yes/No question under the caption "Potwierdzenie" with the question icon.
    // True only for Yes; closing the box counts as No.
    virtual bool question(const QString& text) = 0;

    // The update offer: Yes/No under the caption "Informacja", without an icon.
    virtual bool updateOffer(const QString& text) = 0;

    // File and folder choosers; an empty result (or list) means the user cancelled.
    virtual QStringList openFileNames(const QString& caption, const QString& filter) = 0;
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
    // The save chooser warns before an existing file is chosen, unless the caller asks
    // its own question afterwards (askOverwrite false).
    virtual QString saveFileName(const QString& caption, const QString& filter, const QString& suggested,
                                 bool askOverwrite = true) = 0;
    virtual QString existingDirectory(const QString& caption, const QString& start) = 0;

    // Shows a window modally and returns its result code.
    virtual int execModal(QDialog* window) = 0;

    // The report of an unexpected error that reached the event loop.
    virtual void unexpectedError(const QString& report) = 0;
};
