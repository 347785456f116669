#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Answers the program's modal interactions from a script written by the test.
// Each expectation is consumed in order; a prompt that was not expected, or whose
// kind or text does not match, fails the running test.
class ScriptedDialogs : public Dialogs
{
public:
    enum class Kind {
        Message,
        Question,
        UpdateOffer,
        OpenFiles,
        OpenFile,
        SaveFile,
        Directory,
        Modal,
        UnexpectedError
    };

    struct Prompt
    {
        Kind kind;
        QString text; // the message, question or caption shown
    };

    // The text must contain `contains` (an empty one matches anything).
    ScriptedDialogs& expectMessage(const QString& contains = {});
    ScriptedDialogs& expectQuestion(const QString& contains, bool yes);
    ScriptedDialogs& expectUpdateOffer(const QString& contains, bool yes);
    ScriptedDialogs& expectOpenFiles(const QStringList& answer);
    ScriptedDialogs& expectOpenFile(const QString& answer);
    ScriptedDialogs& expectSaveFile(const QString& answer);
    ScriptedDialogs& expectDirectory(const QString& answer);
    // The callback sees the window and returns its result code.
    ScriptedDialogs& expectModal(std::function<int(QDialog*)> answer);
    ScriptedDialogs& expectUnexpectedError(const QString& contains = {});
    // Messages and questions written as lines, for test data rows: "?+text" a question
    // answered Yes, "?-text" one answered No, "!text" a message.
    ScriptedDialogs& expectLines(const QStringList& lines);

    // True when every expectation was consumed; fails the running test otherwise.
    bool allAnswered();

    // Everything that was shown, in order.
    QList<Prompt> shown;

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

private:
    struct Expectation
    {
        Kind kind;
        QString contains;
        bool yes = false;
        QStringList answer;
        std::function<int(QDialog*)> modal;
    };

    // The next expectation if it matches the prompt; nullptr after failing the test.
    const Expectation* take(Kind kind, const QString& text);

    QList<Expectation> m_script;
    Expectation m_current;
};
