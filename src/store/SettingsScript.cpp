/*
 * Turns the text of a settings export into runnable SQL in three passes: a character check over
 * the whole text, a tokenizer that drops comments and unquotes literals, and a reader that
 * rebuilds each statement from its tokens. parse stops at the first fault and reports its 1-based
 * line, so a script either yields all its statements or none. Each statement handed back is built
 * only from parsed words, re-quoted names, digits and literals made by literal, so no raw text of
 * the file is passed on.
 */
#include "store/SettingsScript.h"

#include <QList>

namespace {

// One lexical unit. begin is its offset in the text, which parse uses to cut the source of a
// refused statement for the excerpt.
struct Token
{
    enum Kind { Word, QuotedName, Text, Number, Symbol, End } kind;
    QString value; // words upper-cased, names and texts unquoted
    // The 1-based line where the token begins, so a literal spanning lines reports its first line.
    int line = 0;
    qsizetype begin = 0;
};

// The most characters of a refused statement shown in the excerpt before it is cut and "…" is
// appended.
constexpr qsizetype excerptLength = 80;

// Only ASCII letters count, so an accented letter ends a word and becomes a Symbol token, which no
// statement accepts.
bool isWordChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
}

// Rejects the replacement character, DEL and every control character except tab, CR and LF.
bool isReadable(QChar c)
{
    if (c == QChar::ReplacementCharacter || c == QChar(0x7f))
        return false;
    return c >= QChar(0x20) || c == u'\t' || c == u'\r' || c == u'\n';
}

// Splits the text into tokens, End for each ";". False when a literal or quoted name does
// not end; *line is then where it began.
bool tokenize(const QString& text, QList<Token>* tokens, int* line)
{
    int current = 1;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\n') {
            ++current;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            // The newline is left for the next pass so the line count still advances; a "--"
            // inside a literal never reaches here because the literal loop consumes it.
            while (i < n && text.at(i) != u'\n')
                ++i;
        } else if (c == u'\'' || c == u'"') {
            // The token keeps the line it began on, while current still counts the literal's inner
            // newlines so later tokens get the right line.
            const int startLine = current;
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    *line = startLine;
                    return false;
                }
                const QChar d = text.at(j);
                if (d == c) {
                    // A doubled quote stands for one quote character: 'it''s' gives the value
                    // it's.
                    if (j + 1 < n && text.at(j + 1) == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (d == u'\n')
                    ++current;
                value += d;
                ++j;
            }
            // Single quotes make a text and double quotes a name; begin is the offset of the
            // opening quote.
            tokens->append({c == u'\'' ? Token::Text : Token::QuotedName, value, startLine, i});
            i = j + 1;
        } else if (c >= u'0' && c <= u'9') {
            // A run starting with a digit is read like a word, and only an all-digit run is a
            // Number: 12 is a Number, 12AB a Word that no value accepts.
            qsizetype j = i;
            while (j < n && isWordChar(text.at(j)))
                ++j;
            const QString word = text.mid(i, j - i);
            bool digits = true;
            for (const QChar d : word)
                digits = digits && d >= u'0' && d <= u'9';
            tokens->append({digits ? Token::Number : Token::Word, word.toUpper(), current, i});
            i = j;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(text.at(j)))
                ++j;
            tokens->append({Token::Word, text.mid(i, j - i).toUpper(), current, i});
            i = j;
        } else {
            // Any other character is a one-character token. No End is added at the end of the
            // text, so a last statement without ";" is left for parse to report as Cut.
            tokens->append({c == u';' ? Token::End : Token::Symbol, QString(c), current, i});
            ++i;
        }
    }
    return true;
}

QString quotedName(const QString& name)
{
    // Doubles inner double quotes so the name stays one name: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// One statement's tokens (without its ";") turned into the text that runs; empty when the
// statement is not one the import may run.
class StatementReader
{
public:
    explicit StatementReader(const QList<Token>& tokens) : m_tokens(tokens) {}

    QString read()
    {
        // Only the bare form is accepted; anything after CONFIG, such as a WHERE clause, refuses
        // the statement.
        if (word("DELETE")) {
            if (!word("FROM") || !configName() || !atEnd())
                return {};
            return QStringLiteral("DELETE FROM CONFIG");
        }
        if (!word("INSERT") || !word("INTO") || !configName())
            return {};
        QString statement = QStringLiteral("INSERT INTO CONFIG");
        // The column list is optional. Each name is re-emitted, words upper-cased and quoted names
        // re-quoted, and "()" is refused because name finds no name there.
        if (symbol(u'(')) {
            QStringList columns;
            do {
                const QString column = name();
                if (column.isEmpty())
                    return {};
                columns << column;
            } while (symbol(u','));
            if (!symbol(u')'))
                return {};
            statement += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (!word("VALUES") || !symbol(u'('))
            return {};
        QStringList values;
        do {
            const QString v = value();
            // Empty only signals a failed value; an empty text literal still comes back as '' and
            // is kept.
            if (v.isEmpty())
                return {};
            values << v;
        } while (symbol(u','));
        // Tokens after the closing parenthesis refuse the statement, so nothing can follow the
        // values.
        if (!symbol(u')') || !atEnd())
            return {};
        return statement + QStringLiteral(" VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

private:
    const Token* peek() const { return m_at < m_tokens.size() ? &m_tokens.at(m_at) : nullptr; }
    bool atEnd() const { return m_at >= m_tokens.size(); }

    bool word(const char* expected)
    {
        const Token* t = peek();
        if (!t || t->kind != Token::Word || t->value != QLatin1String(expected))
            return false;
        ++m_at;
        return true;
    }

    bool symbol(char16_t expected)
    {
        const Token* t = peek();
        if (!t || t->kind != Token::Symbol || t->value.at(0) != expected)
            return false;
        ++m_at;
        return true;
    }

    bool configName()
    {
        const Token* t = peek();
        // Words are upper-cased, so config and Config both pass, but a quoted name keeps its case
        // and only "CONFIG" matches.
        if (!t || (t->kind != Token::Word && t->kind != Token::QuotedName) || t->value != QLatin1String("CONFIG"))
            return false;
        ++m_at;
        return true;
    }

    QString name()
    {
        const Token* t = peek();
        if (!t || (t->kind != Token::Word && t->kind != Token::QuotedName) || t->value.isEmpty())
            return {};
        ++m_at;
        return t->kind == Token::Word ? t->value : quotedName(t->value);
    }

    QString value()
    {
        const Token* t = peek();
        if (!t)
            return {};
        // Matches null in any case, since words are upper-cased.
        if (t->kind == Token::Word && t->value == QLatin1String("NULL")) {
            ++m_at;
            return QStringLiteral("NULL");
        }
        if (t->kind == Token::Text) {
            ++m_at;
            return SettingsScript::literal(t->value);
        }
        // The sign is a separate Symbol token, so "- 5" gives -5; the digits pass on as written,
        // so -007 stays -007.
        const bool negative = symbol(u'-');
        const Token* number = peek();
        if (!number || number->kind != Token::Number)
            return {};
        ++m_at;
        return (negative ? QStringLiteral("-") : QString()) + number->value;
    }

    // Held by reference, so the reader must not outlive the token list; parse uses it only as a
    // temporary.
    const QList<Token>& m_tokens;
    qsizetype m_at = 0;
};

} // namespace

// Doubles each single quote: it's becomes 'it''s'.
QString SettingsScript::literal(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

SettingsScript::Parsed SettingsScript::parse(const QString& text)
{
    Parsed parsed;
    int line = 1;
    // Lines are counted here only for the Unreadable fault; tokenize counts them again on its own.
    for (const QChar c : text) {
        if (!isReadable(c)) {
            parsed.fault = Fault::Unreadable;
            parsed.line = line;
            return parsed;
        }
        if (c == u'\n')
            ++line;
    }

    QList<Token> tokens;
    // For Cut, tokenize has set line to where the unterminated literal or quoted name began.
    if (!tokenize(text, &tokens, &line)) {
        parsed.fault = Fault::Cut;
        parsed.line = line;
        return parsed;
    }

    QStringList statements;
    QList<Token> statement;
    int previousEndLine = 0;
    for (const Token& token : std::as_const(tokens)) {
        if (token.kind != Token::End) {
            // previousEndLine starts at 0 and lines at 1, so the first statement never trips this.
            // Only non-End tokens are checked, so a comment or a lone ";" after a ";" on the same
            // line is allowed.
            if (statement.isEmpty() && token.line == previousEndLine) {
                parsed.fault = Fault::SameLine;
                parsed.line = token.line;
                return parsed;
            }
            statement.append(token);
            continue;
        }
        // A lone ";" moves previousEndLine too, so no statement may begin on its line either.
        previousEndLine = token.line;
        if (statement.isEmpty())
            continue; // a lone ";" runs nothing
        const QString runnable = StatementReader(statement).read();
        if (runnable.isEmpty()) {
            parsed.fault = Fault::Refused;
            parsed.line = statement.first().line;
            // The excerpt runs from the first token to just before the ";", comments included,
            // with runs of whitespace and newlines folded to single spaces; a 100-character
            // statement shows its first 80 characters and "…".
            QString excerpt = text.mid(statement.first().begin, token.begin - statement.first().begin).simplified();
            if (excerpt.size() > excerptLength)
                excerpt = excerpt.left(excerptLength) + QStringLiteral("…");
            parsed.excerpt = excerpt;
            return parsed;
        }
        statements << runnable;
        statement.clear();
    }
    // Tokens after the last ";" mean the final statement lacks its terminator.
    if (!statement.isEmpty()) {
        parsed.fault = Fault::Cut;
        parsed.line = statement.first().line;
        return parsed;
    }
    // Empty leaves line at 0, as there is no line to point at.
    if (statements.isEmpty()) {
        parsed.fault = Fault::Empty;
        return parsed;
    }
    parsed.statements = statements;
    return parsed;
}
