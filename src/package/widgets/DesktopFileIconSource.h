#pragma once

#include "package/FileIconSource.h"

#include <QFileIconProvider>

// The small icons the file manager shows, from the platform's icon provider; the icon
// theme's picture when the provider has none.
class DesktopFileIconSource : public FileIconSource
{
public:
    QImage smallIcon(const QString& path) const override;

private:
    QFileIconProvider m_provider;
    ThemeFileIconSource m_fallback;
};
