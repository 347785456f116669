#pragma once

#include <QByteArray>
#include <QtGlobal>

// Source of randomness for passwords and cipher IVs. The system one reads the
// operating system's CSPRNG; tests may put a predictable one in its place.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // Fills a buffer with random bytes; false when the source failed.
    virtual bool fill(void* buffer, qsizetype size) = 0;

    // A uniformly distributed value in [0, bound), without modulo bias. bound > 0.
    quint32 below(quint32 bound);

    // The process-wide source: the system CSPRNG unless a test replaced it.
    static RandomSource& instance();

    // Replaces the process-wide source (nullptr restores the system one). For tests.
    static void setInstance(RandomSource* source);
};

class SystemRandomSource : public RandomSource
{
public:
    bool fill(void* buffer, qsizetype size) override;
};
