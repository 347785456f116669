/*
 * Runs a prepared streamed insert, either over its own connection or by finishing an already
 * written blob. It then reinstalls the termination signal handlers and passes the new ID to the
 * optional committed callback.
 */
#include "store/StreamedRowInsert.h"

#include "platform/FirebirdFile.h"
#include "platform/TerminationSignals.h"
#include "store/TDataModule1.h"

qint64 StreamedRowInsert::run(const Progress& progress) const
{
    const qint64 id = FirebirdFile::executeStreamed(m_database, TDataModule1::userName(), TDataModule1::password(),
                                                    m_statement, m_values, progress);
    // An attach may be the engine's first and bring its own signal handlers.
    TerminationSignals::reinstall();
    if (m_committed)
        m_committed(id);
    return id;
}

qint64 StreamedRowInsert::run(FirebirdFile::StreamedBlob& blob) const
{
    const qint64 id = blob.finish(m_statement, m_values);
    TerminationSignals::reinstall();
    if (m_committed)
        m_committed(id);
    return id;
}
