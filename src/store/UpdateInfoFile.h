#pragma once

#include <QList>
#include <QString>

#include <functional>

// An INI file read the way the Windows profile functions read it, as the maker writes the
// update information file: windows-1250 text; "[section]" lines; "key=value" lines; section
// and key names compared without regard to case; the first section of a name and the
// first key of a name in it count; values trimmed, freed of one pair of surrounding quotes
// and cut to 2047 characters; lines starting with ";" are comments.
class UpdateInfoFile
{
public:
    static constexpr int maxValueLength = 2047;

    // Reads the file; a file that cannot be read reads as one without sections.
    explicit UpdateInfoFile(const QString& path);

    // Parses file contents.
    static UpdateInfoFile fromBytes(const QByteArray& contents);

    bool isRead() const { return m_read; }

    // The value of key in section; empty when the section or the key is missing.
    QString value(const QString& section, const QString& key) const;

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    UpdateInfoFile() = default;
    void parse(const QByteArray& contents);

    bool m_read = false;
    QList<Section> m_sections;
};

// Downloads url into the file at destination; true on success.
using UpdateInfoDownloader = std::function<bool(const QString& url, const QString& destination)>;

// One key of one section of the update information file info_file, empty when the file,
// the section or the key is missing. With pobierz_ini the file is first downloaded from url
// by download (its outcome aside, whatever file is then in place is read); with skasuj_ini
// the file is deleted after reading, also when reading failed.
QString sprawdz_parametr(const QString& info_file, const QString& url, const QString& sekcja, const QString& parametr,
                         bool pobierz_ini, bool skasuj_ini, const UpdateInfoDownloader& download = {});
