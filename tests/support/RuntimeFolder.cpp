/*
 * Points XDG_RUNTIME_DIR at a temporary folder while the object lives. It records whether the
 * variable was set, and to what, so the destructor can restore it or unset it.
 */
#include "support/RuntimeFolder.h"

#include <QFile>

RuntimeFolder::RuntimeFolder()
    : m_previous(qgetenv("XDG_RUNTIME_DIR")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    if (m_dir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

RuntimeFolder::~RuntimeFolder()
{
    if (m_hadPrevious)
        qputenv("XDG_RUNTIME_DIR", m_previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
