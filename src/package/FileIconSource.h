#pragma once

#include <QImage>
#include <QString>

// Supplies the small icon the desktop shows for a file. The windows pass the file
// manager's icons; the core falls back on the icon theme.
class FileIconSource
{
public:
    virtual ~FileIconSource() = default;

    // The icon for the file at path; a null image when there is none.
    virtual QImage smallIcon(const QString& path) const = 0;
};

// Icons from the desktop's icon theme by the file's MIME type, or a plain page when the
// theme has none.
class ThemeFileIconSource : public FileIconSource
{
public:
    QImage smallIcon(const QString& path) const override;
};
