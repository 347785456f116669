/*
 * Draws unbiased bounded values from whichever source instance() returns: the static system source
 * over OpenSSL's RAND_bytes, or an override that a test installed through setInstance.
 */
#include "platform/RandomSource.h"

#include <openssl/rand.h>

#include <limits>
#include <stdexcept>

namespace {
RandomSource* g_override = nullptr;
}

quint32 RandomSource::below(quint32 bound)
{
    Q_ASSERT(bound > 0);
    // Rejection sampling: draws in the incomplete last block would favour small values.
    const quint32 limit = std::numeric_limits<quint32>::max() - (std::numeric_limits<quint32>::max() % bound);
    for (;;) {
        quint32 value = 0;
        if (!fill(&value, sizeof value))
            throw std::runtime_error("systemowe źródło liczb losowych zawiodło");
        if (value < limit)
            return value % bound;
    }
}

RandomSource& RandomSource::instance()
{
    static SystemRandomSource system;
    return g_override ? *g_override : system;
}

void RandomSource::setInstance(RandomSource* source)
{
    g_override = source;
}

bool SystemRandomSource::fill(void* buffer, qsizetype size)
{
    return RAND_bytes(static_cast<unsigned char*>(buffer), int(size)) == 1;
}
