/*
 * Opens the archive read-only with libzip, collects each entry's name in index order, and turns
 * libzip's error codes into text for the caller.
 */
#include "platform/ZipEntries.h"

#include <QFile>

#include <zip.h>

namespace ZipEntries {

bool list(const QString& path, QStringList& names, QString& error)
{
    names.clear();
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t failure;
        // zip_open reports failure only as a numeric code, so it is wrapped in a zip_error_t to
        // get readable text.
        zip_error_init_with_code(&failure, code);
        error = QString::fromUtf8(zip_error_strerror(&failure));
        zip_error_fini(&failure);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* name = zip_get_name(zip, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!name) {
            error = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            // Names gathered before the failure are dropped, so a false result always leaves the
            // list empty.
            names.clear();
            return false;
        }
        names << QString::fromUtf8(name);
    }
    zip_discard(zip);
    return true;
}

} // namespace ZipEntries
