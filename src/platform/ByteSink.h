#pragma once

#include <QString>
#include <QtGlobal>

// Where a writer hands a copy of the bytes it writes, in order, as it writes them.
class ByteSink
{
public:
    virtual ~ByteSink() = default;

    // Takes the next bytes. False stops the writer; errorText() then says why.
    virtual bool write(const char* data, qint64 size) = 0;
    virtual QString errorText() const = 0;
};
