/*
 * Implements Dialogs from a queue of expectations built by the expect* calls. Each call appends
 * one Expectation with its kind, required substring, yes/no answer, file answers or modal
 * callback. Every prompt goes through take(), which logs it in shown, moves the next expectation
 * into m_current and fails the test on an empty queue or a wrong kind or text. The prompt methods
 * then return the scripted answer, or No, empty or 0 after a failure. allAnswered() checks at the
 * end that nothing was left over.
 */
#include "support/ScriptedDialogs.h"

#include <QTest>

namespace {

// Used only in failure texts; "?" covers a value outside the enum.
const char* kindName(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Message:
        return "message";
    case ScriptedDialogs::Kind::Question:
        return "question";
    case ScriptedDialogs::Kind::UpdateOffer:
        return "update offer";
    case ScriptedDialogs::Kind::OpenFiles:
        return "open files";
    case ScriptedDialogs::Kind::OpenFile:
        return "open file";
    case ScriptedDialogs::Kind::SaveFile:
        return "save file";
    case ScriptedDialogs::Kind::Directory:
        return "directory";
    case ScriptedDialogs::Kind::Modal:
        return "modal window";
    case ScriptedDialogs::Kind::UnexpectedError:
        return "unexpected error";
    }
    return "?";
}

} // namespace

ScriptedDialogs& ScriptedDialogs::expectMessage(const QString& contains)
{
    m_script.append({Kind::Message, contains});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectQuestion(const QString& contains, bool yes)
{
    m_script.append({Kind::Question, contains, yes});
    return *this;
}

// The first character of a message line is dropped whatever it is, so "!Saved" and "xSaved" both
// expect a message containing "Saved"; "?+Delete" expects a question containing "Delete", answered
// Yes.
ScriptedDialogs& ScriptedDialogs::expectLines(const QStringList& lines)
{
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("?+")))
            expectQuestion(line.mid(2), true);
        else if (line.startsWith(QLatin1String("?-")))
            expectQuestion(line.mid(2), false);
        else
            expectMessage(line.mid(1));
    }
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectUpdateOffer(const QString& contains, bool yes)
{
    m_script.append({Kind::UpdateOffer, contains, yes});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectOpenFiles(const QStringList& answer)
{
    // File dialogs keep an empty substring, so any caption matches; the answer is what the dialog
    // returns.
    m_script.append({Kind::OpenFiles, {}, false, answer});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectOpenFile(const QString& answer)
{
    // A single answer is stored as a one-element list; value(0) reads it back, or an empty string
    // if the list is empty.
    m_script.append({Kind::OpenFile, {}, false, {answer}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectSaveFile(const QString& answer)
{
    m_script.append({Kind::SaveFile, {}, false, {answer}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectDirectory(const QString& answer)
{
    m_script.append({Kind::Directory, {}, false, {answer}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectModal(std::function<int(QDialog*)> answer)
{
    m_script.append({Kind::Modal, {}, false, {}, std::move(answer)});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectUnexpectedError(const QString& contains)
{
    m_script.append({Kind::UnexpectedError, contains});
    return *this;
}

bool ScriptedDialogs::allAnswered()
{
    if (m_script.isEmpty())
        return true;
    // The failure gives how many are left and the kind of the first, which is where the script
    // went off.
    QTest::qFail(qPrintable(QStringLiteral("%1 scripted answer(s) not used; the next one expected a %2")
                                .arg(m_script.size())
                                .arg(QString::fromLatin1(kindName(m_script.first().kind)))),
                 __FILE__, __LINE__);
    return false;
}

const ScriptedDialogs::Expectation* ScriptedDialogs::take(Kind kind, const QString& text)
{
    // Logged before matching, so shown also holds prompts that failed the test.
    shown.append({kind, text});
    if (m_script.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected %1: %2").arg(QString::fromLatin1(kindName(kind)), text)),
                     __FILE__, __LINE__);
        return nullptr;
    }
    // The expectation is copied out, so the returned pointer does not depend on m_script. It is
    // also consumed on a mismatch, so the next prompt is checked against the one after.
    m_current = m_script.takeFirst();
    // An empty substring matches any text, because every string contains the empty string.
    if (m_current.kind != kind || !text.contains(m_current.contains)) {
        QTest::qFail(qPrintable(QStringLiteral("expected a %1 containing \"%2\", got a %3: %4")
                                    .arg(QString::fromLatin1(kindName(m_current.kind)), m_current.contains,
                                         QString::fromLatin1(kindName(kind)), text)),
                     __FILE__, __LINE__);
        return nullptr;
    }
    return &m_current;
}

void ScriptedDialogs::message(const QString& text)
{
    take(Kind::Message, text);
}

bool ScriptedDialogs::question(const QString& text)
{
    const Expectation* e = take(Kind::Question, text);
    // After a failure the answer is No.
    return e && e->yes;
}

bool ScriptedDialogs::updateOffer(const QString& text)
{
    const Expectation* e = take(Kind::UpdateOffer, text);
    return e && e->yes;
}

QStringList ScriptedDialogs::openFileNames(const QString& caption, const QString&)
{
    const Expectation* e = take(Kind::OpenFiles, caption);
    return e ? e->answer : QStringList();
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString&)
{
    const Expectation* e = take(Kind::OpenFile, caption);
    return e ? e->answer.value(0) : QString();
}

QString ScriptedDialogs::saveFileName(const QString& caption, const QString&, const QString&, bool)
{
    const Expectation* e = take(Kind::SaveFile, caption);
    return e ? e->answer.value(0) : QString();
}

QString ScriptedDialogs::existingDirectory(const QString& caption, const QString&)
{
    const Expectation* e = take(Kind::Directory, caption);
    return e ? e->answer.value(0) : QString();
}

int ScriptedDialogs::execModal(QDialog* window)
{
    // A modal window has no text, so only its kind is checked.
    const Expectation* e = take(Kind::Modal, QString());
    // Returns 0 when matching failed or no callback was scripted.
    if (!e || !e->modal)
        return 0;
    // A prompt of the window itself replaces the current expectation while the answer runs.
    const std::function<int(QDialog*)> answer = e->modal;
    return answer(window);
}

void ScriptedDialogs::unexpectedError(const QString& report)
{
    take(Kind::UnexpectedError, report);
}
