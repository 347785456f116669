/*
 * Wraps zstd's single-call compression and decompression. Each direction has one context per
 * thread, made on its first use and freed at thread exit by ContextDeleter. The caller keeps each
 * block's unpacked size, because decompress needs that exact size.
 */
#include "platform/BlockCompression.h"

#include <zstd.h>

#include <memory>

namespace {

// The fastest level: the texts shrink about as well at it as at the default, and packing
// them is part of the time before the first search can be answered.
constexpr int level = 1;

struct ContextDeleter
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

} // namespace

namespace BlockCompression {

bool compress(const char* data, size_t size, QByteArray& packed, QString& error)
{
    thread_local std::unique_ptr<ZSTD_CCtx, ContextDeleter> context(ZSTD_createCCtx());
    if (!context) {
        error = QStringLiteral("Brak pamięci na kompresję.");
        return false;
    }
    // compressBound is the worst case for size input bytes, so the single call has room; the array
    // is then cut to what was written and squeezed to free the rest.
    packed.resize(qsizetype(ZSTD_compressBound(size)));
    const size_t written = ZSTD_compressCCtx(context.get(), packed.data(), size_t(packed.size()), data, size, level);
    if (ZSTD_isError(written)) {
        error = QString::fromLatin1(ZSTD_getErrorName(written));
        packed.clear();
        return false;
    }
    packed.resize(qsizetype(written));
    packed.squeeze();
    return true;
}

bool decompress(const QByteArray& packed, char* out, size_t size, QString& error)
{
    thread_local std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
    if (!context) {
        error = QStringLiteral("Brak pamięci na dekompresję.");
        return false;
    }
    const size_t read = ZSTD_decompressDCtx(context.get(), out, size, packed.constData(), size_t(packed.size()));
    if (ZSTD_isError(read)) {
        error = QString::fromLatin1(ZSTD_getErrorName(read));
        return false;
    }
    // A frame that unpacks to fewer bytes still succeeds in zstd, so the count is checked here.
    if (read != size) {
        error = QStringLiteral("Rozpakowany blok ma %1 bajtów zamiast %2.").arg(read).arg(size);
        return false;
    }
    return true;
}

} // namespace BlockCompression
