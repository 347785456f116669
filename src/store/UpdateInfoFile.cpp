/*
 * Parses an INI-style update information file into an ordered list of sections with their
 * key/value entries, and answers single lookups from that list. The bytes are decoded once, by
 * their byte-order mark or as ANSI text, split on line feeds and trimmed, so carriage returns fall
 * away. Lookups scan sections and keys in file order and stop at the first case-insensitive match.
 * sprawdz_parametr wraps one lookup between an optional download and an optional deletion.
 */
#include "store/UpdateInfoFile.h"

#include "platform/Ansi.h"

#include <QFile>
#include <QStringDecoder>

namespace {

QString decode(const QByteArray& contents)
{
    // A byte-order mark names the encoding, as it does for the profile functions;
    // without one the text is in the ANSI code page.
    if (contents.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(contents.mid(3));
    if (contents.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(contents.mid(2));
    }
    return Ansi::toUnicode(contents);
}

bool sameName(const QString& a, const QString& b)
{
    // For example, "Update" and "UPDATE" match.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

UpdateInfoFile::UpdateInfoFile(const QString& path)
{
    QFile file(path);
    // An unopenable file leaves no sections and m_read false, so every lookup returns empty.
    if (!file.open(QIODevice::ReadOnly))
        return;
    parse(file.readAll());
    // Whatever was read is parsed, even when a read error then leaves m_read false.
    m_read = file.error() == QFileDevice::NoError;
}

UpdateInfoFile UpdateInfoFile::fromBytes(const QByteArray& contents)
{
    UpdateInfoFile file;
    file.parse(contents);
    file.m_read = true;
    return file;
}

void UpdateInfoFile::parse(const QByteArray& contents)
{
    // Cleared so that parsing starts from nothing each time.
    m_sections.clear();
    Section* current = nullptr; // lines before the first section belong to none
    const QStringList lines = decode(contents).split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // lastIndexOf keeps inner brackets: "[a]b]" names section "a]b". A '[' line without
            // ']' falls through and is read as an entry.
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close > 0) {
                m_sections.append(Section{line.mid(1, close - 1).trimmed(), {}});
                // Re-taken after every append, because appending may move the list's elements.
                current = &m_sections.last();
                continue;
            }
        }
        if (!current)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' becomes a key with an empty value, which a lookup of that key still
        // finds.
        if (equals < 0)
            current->entries.append(Entry{line, QString()});
        else
            current->entries.append(Entry{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
}

QString UpdateInfoFile::value(const QString& section, const QString& key) const
{
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    for (const Section& candidate : m_sections) {
        if (!sameName(candidate.name, wantedSection))
            continue;
        // Only the first section of the name is searched.
        for (const Entry& entry : candidate.entries) {
            if (!sameName(entry.key, wantedKey))
                continue;
            QString text = entry.value;
            // Quotes go only when both ends hold the same quote character: 'x' gives x, while "x'
            // is kept as it is.
            if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
                text.back() == text.front())
                text = text.mid(1, text.size() - 2);
            // The cut applies after the quotes are removed.
            return text.left(maxValueLength);
        }
        // Later sections with the same name are never searched.
        return QString();
    }
    return QString();
}

QString sprawdz_parametr(const QString& info_file, const QString& url, const QString& sekcja, const QString& parametr,
                         bool pobierz_ini, bool skasuj_ini, const UpdateInfoDownloader& download)
{
    // The downloader's result is ignored; whatever file is then in place is read.
    if (pobierz_ini && download)
        download(url, info_file);
    const QString value = UpdateInfoFile(info_file).value(sekcja, parametr);
    // The file is removed even when the lookup found nothing.
    if (skasuj_ini)
        QFile::remove(info_file);
    return value;
}
