#pragma once

#include "platform/Dialogs.h"

// The program's modal interactions as Qt shows them: message boxes with Polish button
// texts, the platform's file and folder choosers, and the unexpected-error report window.
class QtDialogs : public Dialogs
{
public:
    void message(const QString& text) override;
    bool question(const QString& text) override;
    bool updateOffer(const QString& text) override;
    QStringList openFileNames(const QString& caption, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& filter, const QString& suggested,
                         bool askOverwrite = true) override;
    QString existingDirectory(const QString& caption, const QString& start) override;
    int execModal(QDialog* window) override;
    void unexpectedError(const QString& report) override;
};
