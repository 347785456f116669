/*
 * Splits script text into statements the way isql reads it, and recognises the two database-level
 * statements that the caller must handle itself. split walks the text one character at a time. It
 * drops comments, copies quoted runs whole, and hands each piece ended by the current terminator
 * to finishStatement. That step consumes SET TERM and the session settings and keeps every other
 * statement with its start line. parseCreateDatabase tokenizes one statement and reads its clauses
 * into FirebirdFile::CreateOptions, while isDropDatabase only matches the bare statement.
 */
#include "store/SqlScript.h"

#include "platform/Errors.h"

#include <QRegularExpression>

namespace {

// Matches a whole trimmed statement, and capture 1 is the new terminator. For "SET TERM ^ ;" split
// yields "SET TERM ^", so the terminator becomes "^"; a later "SET TERM ; ^" yields "SET TERM ;"
// and restores it. A bare "SET TERM" captures nothing and is rejected.
const QRegularExpression& setTermPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^SET\\s+TERM(?:\\s+(\\S+))?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& sessionSettingPattern()
{
    // Only the start is anchored, so anything may follow; the \b stops a word that merely begins
    // with NAMES from matching.
    static const QRegularExpression pattern(QStringLiteral("^SET\\s+(?:SQL\\s+DIALECT|NAMES)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

struct Token
{
    // Word covers bare identifiers, numbers and double-quoted names; Literal is a single-quoted
    // string; Symbol is any other single character.
    enum Kind { Word, Literal, Symbol } kind;
    QString text; // words upper-cased, literals unquoted
};

// Splits one statement for parseCreateDatabase. Bare words are upper-cased so that keywords
// compare without regard to case, while a double-quoted name keeps its case but still counts as a
// Word. Digits are letters-or-numbers, so 4096 is a Word too.
QList<Token> tokenize(const QString& statement)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = statement.size();
    while (i < n) {
        const QChar c = statement.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n)
                    throw PlatformError(QStringLiteral("Niezakończony tekst w instrukcji: %1").arg(statement));
                if (statement.at(j) == c) {
                    // A doubled quote, as in 'it''s', adds one quote character to the value and
                    // scanning resumes after both.
                    if (j + 1 < n && statement.at(j + 1) == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                value += statement.at(j++);
            }
            tokens.append({c == QLatin1Char('"') ? Token::Word : Token::Literal, value});
            // j is on the closing quote, so the next token starts after it.
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < n && (statement.at(j).isLetterOrNumber() || statement.at(j) == QLatin1Char('_') ||
                             statement.at(j) == QLatin1Char('$')))
                ++j;
            tokens.append({Token::Word, statement.mid(i, j - i).toUpper()});
            i = j;
        } else {
            tokens.append({Token::Symbol, QString(c)});
            ++i;
        }
    }
    return tokens;
}

} // namespace

// current collects the statement's characters, and startLine records the line of its first visible
// character or literal. line counts every newline, including those inside comments and literals,
// so later start lines stay right.
QList<SqlScript::Statement> SqlScript::split(const QString& text)
{
    QList<Statement> result;
    QString terminator = QStringLiteral(";");
    QString current;
    int line = 1;
    // 0 means no visible character of the current statement has been seen yet.
    int startLine = 0;

    // Also resets current and startLine, so it must run before the next statement's characters are
    // added. An empty piece, as between two terminators in a row, adds nothing.
    const auto finishStatement = [&] {
        const QString statement = current.trimmed();
        const int statementLine = startLine;
        current.clear();
        startLine = 0;
        if (statement.isEmpty())
            return;
        const QRegularExpressionMatch setTerm = setTermPattern().match(statement);
        if (setTerm.hasMatch()) {
            if (setTerm.captured(1).isEmpty())
                throw PlatformError(
                    QStringLiteral("Brak nowego znaku końca instrukcji w linii %1.").arg(statementLine));
            terminator = setTerm.captured(1);
            return;
        }
        if (sessionSettingPattern().match(statement).hasMatch())
            return; // the connection already works in dialect 3 with its own character set
        result.append({statement, statementLine});
    };

    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        // The newline itself is left for the main loop, which counts it and keeps it as
        // whitespace.
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                throw PlatformError(QStringLiteral("Niezakończony komentarz od linii %1.").arg(line));
            // Newlines inside the comment still count, and the single space keeps the words on
            // either side of it apart.
            line += int(QStringView(text).sliced(i, end - i).count(QLatin1Char('\n')));
            current += QLatin1Char(' ');
            i = end + 2;
            continue;
        }
        // The quoted run is copied unchanged with its quotes, so a terminator or comment marker
        // inside it is plain text. A doubled quote is skipped as an escaped one.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (;;) {
                j = text.indexOf(c, j);
                if (j < 0)
                    throw PlatformError(QStringLiteral("Niezakończony tekst od linii %1.").arg(line));
                if (j + 1 < n && text.at(j + 1) == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            if (startLine == 0)
                startLine = line;
            const QStringView literal = QStringView(text).sliced(i, j + 1 - i);
            current += literal;
            line += int(literal.count(QLatin1Char('\n')));
            i = j + 1;
            continue;
        }
        // Tested after comments and literals, so only a terminator in plain text ends a statement;
        // a terminator of several characters is compared as a whole.
        if (QStringView(text).sliced(i).startsWith(terminator)) {
            i += terminator.size(); // before a SET TERM changes it
            finishStatement();
            continue;
        }
        if (c == QLatin1Char('\n'))
            ++line;
        else if (!c.isSpace() && startLine == 0)
            startLine = line;
        current += c;
        ++i;
    }
    // Text after the last terminator is a statement too, so a script need not end with one.
    finishStatement();
    return result;
}

// Returns false, without error, unless the first two tokens are CREATE and DATABASE or SCHEMA;
// after that any unexpected token raises. The file name must be a single-quoted literal, and the
// clauses may follow in any order, a repeated clause keeping its last value. fileName is written
// as soon as it is read, options only on success.
bool SqlScript::parseCreateDatabase(const QString& statement, QString* fileName, FirebirdFile::CreateOptions* options)
{
    const QList<Token> tokens = tokenize(statement);
    if (tokens.size() < 2 || tokens[0].kind != Token::Word || tokens[0].text != QLatin1String("CREATE") ||
        tokens[1].kind != Token::Word ||
        (tokens[1].text != QLatin1String("DATABASE") && tokens[1].text != QLatin1String("SCHEMA")))
        return false;

    const auto unsupported = [&] {
        return PlatformError(QStringLiteral("Nieobsługiwana instrukcja tworzenia bazy danych: %1").arg(statement));
    };
    qsizetype at = 2;
    // Consumes the next token if its kind is one of kinds, otherwise raises; running past the end
    // also raises, so a clause cut short fails.
    const auto take = [&](std::initializer_list<Token::Kind> kinds) -> QString {
        if (at >= tokens.size() || std::find(kinds.begin(), kinds.end(), tokens[at].kind) == kinds.end())
            throw unsupported();
        return tokens[at++].text;
    };
    const auto peekWord = [&](const char* word) {
        return at < tokens.size() && tokens[at].kind == Token::Word && tokens[at].text == QLatin1String(word);
    };
    const auto skipEquals = [&] {
        if (at < tokens.size() && tokens[at].kind == Token::Symbol && tokens[at].text == QLatin1String("="))
            ++at;
    };
    // toInt accepts only a whole number, so 4096 passes and 4K raises.
    const auto number = [&] {
        bool ok = false;
        const int value = take({Token::Word}).toInt(&ok);
        if (!ok)
            throw unsupported();
        return value;
    };

    FirebirdFile::CreateOptions parsed;
    *fileName = take({Token::Literal});
    while (at < tokens.size()) {
        const QString keyword = take({Token::Word});
        if (keyword == QLatin1String("USER")) {
            // A bare or double-quoted name is accepted as well as a string; a bare one arrives
            // upper-cased.
            parsed.user = take({Token::Literal, Token::Word});
        } else if (keyword == QLatin1String("PASSWORD")) {
            parsed.password = take({Token::Literal});
        } else if (keyword == QLatin1String("PAGE_SIZE") || keyword == QLatin1String("PAGESIZE")) {
            skipEquals();
            parsed.pageSize = number();
        } else if (keyword == QLatin1String("LENGTH")) {
            skipEquals();
            // The length is read only to check that it is a number, then dropped; an optional PAGE
            // or PAGES after it is skipped.
            number();
            if (peekWord("PAGE") || peekWord("PAGES"))
                ++at;
        } else if (keyword == QLatin1String("DEFAULT")) {
            // DEFAULT must be followed by CHARACTER SET, and the set's name is taken as a word.
            if (take({Token::Word}) != QLatin1String("CHARACTER") || take({Token::Word}) != QLatin1String("SET"))
                throw unsupported();
            parsed.defaultCharacterSet = take({Token::Word});
            if (peekWord("COLLATION")) {
                ++at;
                parsed.defaultCollation = take({Token::Word});
            }
        } else {
            throw unsupported();
        }
    }
    *options = parsed;
    return true;
}

// Expects a statement as split returns it, without terminator and trimmed; only the two words, in
// any case and with any spacing between them, match.
bool SqlScript::isDropDatabase(const QString& statement)
{
    static const QRegularExpression pattern(QStringLiteral("^DROP\\s+DATABASE$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(statement).hasMatch();
}
