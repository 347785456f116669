// GLib names a struct member "signals", which Qt would otherwise define as a keyword.
#define QT_NO_KEYWORDS

#include "platform/MimeComposer.h"

#include "platform/SmimeSigner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>

namespace {

// GMime must be initialised once per process. call_once makes concurrent first callers wait for
// that single call.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Deleter for GMime's GObject-based types: it drops this holder's reference and skips a null
// pointer.
struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

struct FormatDeleter
{
    void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
using Format = std::unique_ptr<GMimeFormatOptions, FormatDeleter>;

// Wire form: GMime writes CRLF line ends when the newline format is DOS.
Format wireFormat()
{
    Format format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);
    return format;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An empty display name is passed as null, so the entry is the bare address. The utf-8 charset is
// set on every entry.
void addMailbox(InternetAddressList* list, const MailAddress& mailbox)
{
    const QByteArray name = mailbox.name.toUtf8();
    const QByteArray address = mailbox.address.toUtf8();
    Ref<InternetAddress> entry(
        internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), address.constData()));
    internet_address_set_charset(entry.get(), "utf-8");
    internet_address_list_add(list, entry.get());
}

// Marks an existing parameter for UTF-8 encoding. A null list or a missing parameter leaves things
// as they are.
void setUtf8(GMimeParamList* list, const char* name)
{
    if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, name) : nullptr)
        g_mime_param_set_charset(param, "utf-8");
}

Ref<GMimeStream> memoryStream(const QByteArray& bytes)
{
    return Ref<GMimeStream>(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
}

void setContent(GMimePart* part, GMimeStream* stream)
{
    // The stream holds raw bytes; the content encoding set on the part afterwards decides how they
    // are written.
    Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

// The message with its headers, and its body entity kept apart. open() and the unsigned write()
// join them with g_mime_message_set_mime_part, while the signed write() writes the two separately.
struct Built
{
    Ref<GMimeMessage> mail; // its headers
    Ref<GMimeObject> content;
};

// The message object. The attachment's content is `attachmentContent` instead of the file
// when one is given, so that the streamed form can put the file in its place.
bool build(const MailMessage& message, GMimeStream* attachmentContent, Built& built, QString& error)
{
    built.mail.reset(g_mime_message_new(TRUE));
    GMimeMessage* mail = built.mail.get();
    addMailbox(g_mime_message_get_from(mail), message.from);
    if (!message.replyTo.isEmpty())
        addMailbox(g_mime_message_get_reply_to(mail), MailAddress{message.replyTo, {}});
    for (const MailAddress& recipient : message.to)
        addMailbox(g_mime_message_get_addresses(mail, GMIME_ADDRESS_TYPE_TO), recipient);
    g_mime_message_set_subject(mail, message.subject.toUtf8().constData(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mail, now);
    g_date_time_unref(now);
    const qsizetype at = message.from.address.lastIndexOf(QLatin1Char('@'));
    QByteArray domain = at >= 0 ? message.from.address.mid(at + 1).toUtf8() : QByteArray();
    if (domain.isEmpty())
        domain = "localhost";
    char* messageId = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(mail, messageId);
    g_free(messageId);

    // Line breaks become the wire form's CRLF; a CR left in the text would be encoded as =0D.
    QString text = message.body;
    // CRLF is replaced first and a lone CR after it, so "a\r\nb\rc" ends as "a\nb\nc" and each
    // break becomes exactly one CRLF on the wire.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Ref<GMimeTextPart> textPart(g_mime_text_part_new_with_subtype(message.html ? "html" : "plain"));
    setContent(GMIME_PART(textPart.get()), memoryStream(text.toUtf8()).get());
    g_mime_text_part_set_charset(textPart.get(), "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(textPart.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

    // Without an attachment the text part is the whole body; it is released from its Ref into
    // built.content.
    if (message.attachmentPath.isEmpty()) {
        built.content.reset(GMIME_OBJECT(textPart.release()));
        return true;
    }
    Ref<GMimeStream> file;
    // With no content supplied, the file itself is opened read-only and owned by `file` until
    // return. On failure gerror may be null, which leaves the reason empty.
    if (!attachmentContent) {
        GError* gerror = nullptr;
        file.reset(g_mime_stream_fs_open(QFile::encodeName(message.attachmentPath).constData(), O_RDONLY, 0, &gerror));
        if (!file) {
            error = QStringLiteral("Nie można odczytać załącznika %1: %2")
                        .arg(message.attachmentPath, QString::fromUtf8(gerror ? gerror->message : ""));
            g_clear_error(&gerror);
            return false;
        }
        attachmentContent = file.get();
    }
    // The MIME type comes from the file name's extension alone, so the content is never read to
    // guess it. For example "report.pdf" gives "application/pdf", split at the slash into type and
    // subtype.
    const QString mimeType =
        QMimeDatabase().mimeTypeForFile(message.attachmentPath, QMimeDatabase::MatchExtension).name();
    Ref<GMimePart> attachment(g_mime_part_new_with_type(mimeType.section(QLatin1Char('/'), 0, 0).toLatin1().constData(),
                                                        mimeType.section(QLatin1Char('/'), 1).toLatin1().constData()));
    setContent(attachment.get(), attachmentContent);
    GMimeObject* object = GMIME_OBJECT(attachment.get());
    g_mime_object_set_disposition(object, GMIME_DISPOSITION_ATTACHMENT);
    g_mime_part_set_filename(attachment.get(), QFileInfo(message.attachmentPath).fileName().toUtf8().constData());
    // The filename parameter of Content-Disposition is encoded as UTF-8, which gives the RFC 2231
    // form.
    setUtf8(g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(object)), "filename");
    // Readers that know no RFC 2231 take the name from Content-Type, in the RFC 2047 form.
    GMimeParamList* typeParameters = g_mime_content_type_get_parameters(g_mime_object_get_content_type(object));
    setUtf8(typeParameters, "name");
    if (GMimeParam* name = typeParameters ? g_mime_param_list_get_parameter(typeParameters, "name") : nullptr)
        g_mime_param_set_encoding_method(name, GMIME_PARAM_ENCODING_METHOD_RFC2047);
    // Base64 here matches the base64 filter that open() puts on the streamed file. Because of
    // that, the marker's encoded line stands exactly where the file's encoding goes.
    g_mime_part_set_content_encoding(attachment.get(), GMIME_CONTENT_ENCODING_BASE64);

    Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(textPart.get()));
    g_mime_multipart_add(mixed.get(), object);
    // The text part comes first, then the attachment. built.content takes over the multipart,
    // while the local Refs to the two parts drop their references at return.
    built.content.reset(GMIME_OBJECT(mixed.release()));
    return true;
}

QByteArray toBytes(GMimeObject* object, GMimeFormatOptions* format)
{
    // Writes the whole object into a growing memory stream and copies its byte array out before
    // the stream is released.
    Ref<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, format, memory.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

// The streamed message: the bytes before the attachment's content, the attachment read
// from disk and encoded while it is read, and the bytes after it.
class StreamedMessage : public QIODevice
{
public:
    StreamedMessage(const QByteArray& head, Ref<GMimeStream> encoded, const QByteArray& tail,
                    const QString& attachmentPath)
        : m_head(head), m_encoded(std::move(encoded)), m_tail(tail), m_attachmentPath(attachmentPath)
    {
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize) {
            // m_part moves from 0 (head) to 1 (encoded attachment) to 2 (tail); m_offset is the
            // position within head or tail.
            if (m_part == 0 || m_part == 2) {
                const QByteArray& bytes = m_part == 0 ? m_head : m_tail;
                const qint64 take = qMin(maxSize - done, qint64(bytes.size()) - m_offset);
                memcpy(data + done, bytes.constData() + m_offset, size_t(take));
                done += take;
                m_offset += take;
                // The caller's buffer is full and bytes of this part are left over; they are
                // returned on the next call.
                if (m_offset < bytes.size())
                    break;
                // The tail is used up, so the message has ended. Later calls return 0.
                if (m_part == 2)
                    break;
                m_part = 1;
                m_offset = 0;
            } else {
                const ssize_t read =
                    m_encoded ? g_mime_stream_read(m_encoded.get(), data + done, size_t(maxSize - done)) : 0;
                if (read < 0) {
                    setErrorString(
                        QStringLiteral("Nie można odczytać załącznika %1: %2").arg(m_attachmentPath, systemError()));
                    return -1;
                }
                if (read > 0) {
                    done += read;
                    m_idleReads = 0;
                } else if (!m_encoded || g_mime_stream_eos(m_encoded.get())) {
                    // Part 1 ends only when a read yields nothing and the stream reports its end.
                    m_part = 2;
                    m_offset = 0;
                } else if (++m_idleReads > 1000) {
                    // Never cut the attachment short without saying so.
                    setErrorString(QStringLiteral("Nie można odczytać załącznika %1 do końca.").arg(m_attachmentPath));
                    // Each empty read that is not the end adds to a count. More than 1000 in a row
                    // fails the whole read.
                    return -1;
                }
                // Otherwise the encoder held back a partial group until its final flush.
            }
        }
        // The loop fills the whole buffer unless the tail runs out, so a short result means the
        // message is complete.
        return done;
    }

    // The device is read-only, so every write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    Ref<GMimeStream> m_encoded;
    QByteArray m_tail;
    QString m_attachmentPath;
    int m_part = 0;
    qint64 m_offset = 0;
    // Counts consecutive empty reads of the encoded stream; any read that yields bytes resets it
    // to 0.
    int m_idleReads = 0;
};

} // namespace

std::unique_ptr<QIODevice> MimeComposer::open(const MailMessage& message, const QString& workFolder,
                                              SmimeSigner* signer)
{
    // Each call starts with no error, and every path below that returns null sets one.
    m_lastError.clear();
    initGMime();
    // Signed: write() puts the complete message into message.eml in workFolder, replacing any
    // earlier file there, and the file is handed back open for reading.
    if (signer) {
        auto file = std::make_unique<QFile>(QDir(workFolder).filePath(QStringLiteral("message.eml")));
        if (!write(message, file->fileName(), signer))
            return nullptr;
        if (!file->open(QIODevice::ReadOnly)) {
            m_lastError =
                QStringLiteral("Nie można odczytać pliku wiadomości %1: %2").arg(file->fileName(), file->errorString());
            return nullptr;
        }
        return file;
    }

    // Unsigned: the attachment is opened now, so a missing file fails here rather than in
    // mid-read. It is wrapped in a filter stream that base64-encodes it and turns its line ends
    // into CRLF, the same form the composed message uses.
    Ref<GMimeStream> encoded;
    QByteArray marker;
    if (!message.attachmentPath.isEmpty()) {
        GError* gerror = nullptr;
        Ref<GMimeStream> file(
            g_mime_stream_fs_open(QFile::encodeName(message.attachmentPath).constData(), O_RDONLY, 0, &gerror));
        if (!file) {
            m_lastError = QStringLiteral("Nie można odczytać załącznika %1: %2")
                              .arg(message.attachmentPath, QString::fromUtf8(gerror ? gerror->message : ""));
            g_clear_error(&gerror);
            return nullptr;
        }
        encoded.reset(g_mime_stream_filter_new(file.get()));
        Ref<GMimeFilter> base64(g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_BASE64, TRUE));
        Ref<GMimeFilter> crlf(g_mime_filter_unix2dos_new(FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(encoded.get()), base64.get());
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(encoded.get()), crlf.get());
        // A random stand-in of 45 bytes is one base64 line of its own, found again below.
        quint32 random[12];
        QRandomGenerator::system()->generate(std::begin(random), std::end(random));
        // Takes 45 of the 48 random bytes. Base64 of 45 bytes is 60 characters with no '='
        // padding, short enough to be one encoded line, so it can be searched for as a whole line.
        marker = QByteArray(reinterpret_cast<const char*>(random), 45);
    }
    Built built;
    // With no attachment the marker is empty and this stream goes unused, since build() then
    // receives null.
    Ref<GMimeStream> standIn(memoryStream(marker));
    if (!build(message, encoded ? standIn.get() : nullptr, built, m_lastError))
        return nullptr;
    g_mime_message_set_mime_part(built.mail.get(), built.content.get());
    const Format format = wireFormat();
    const QByteArray whole = toBytes(GMIME_OBJECT(built.mail.get()), format.get());

    QByteArray head = whole;
    QByteArray tail;
    if (encoded) {
        const QByteArray line = marker.toBase64() + "\r\n";
        // The marker line must occur exactly once. If it is missing or repeated, the place to
        // splice in the file is unknown, so the message is refused.
        const qsizetype at = whole.indexOf(line);
        if (at < 0 || whole.indexOf(line, at + 1) >= 0) {
            m_lastError = QStringLiteral("Nie udało się złożyć wiadomości.");
            return nullptr;
        }
        // head ends just before the marker line and tail begins right after its CRLF, so the
        // file's encoded lines take the marker's place.
        head = whole.left(at);
        tail = whole.mid(at + line.size());
    }
    auto device = std::make_unique<StreamedMessage>(head, std::move(encoded), tail, message.attachmentPath);
    // Unbuffered mode hands each read straight to readData.
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

bool MimeComposer::write(const MailMessage& message, const QString& path, SmimeSigner* signer)
{
    m_lastError.clear();
    initGMime();
    Built built;
    // write() always builds from the attachment file itself, never from a marker.
    if (!build(message, nullptr, built, m_lastError))
        return false;
    const Format format = wireFormat();
    const QByteArray target = QFile::encodeName(path);
    // Opens `file` with mode 0600, truncating it, and writes the object in wire form; the flush
    // makes write errors show here. The attachment is read while the object is written, so a
    // failure may come from either, which is why the message names both.
    auto writeObject = [&](GMimeObject* object, const QByteArray& file) {
        GError* gerror = nullptr;
        Ref<GMimeStream> out(g_mime_stream_fs_open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600, &gerror));
        if (!out) {
            m_lastError = QStringLiteral("Nie można zapisać pliku wiadomości %1: %2")
                              .arg(QFile::decodeName(file), QString::fromUtf8(gerror ? gerror->message : ""));
            g_clear_error(&gerror);
            return false;
        }
        if (g_mime_object_write_to_stream(object, format.get(), out.get()) < 0 || g_mime_stream_flush(out.get()) != 0) {
            m_lastError = QStringLiteral("Nie można zapisać pliku wiadomości %1 albo odczytać załącznika %2: %3")
                              .arg(QFile::decodeName(file), message.attachmentPath, systemError());
            return false;
        }
        return true;
    };

    if (!signer) {
        g_mime_message_set_mime_part(built.mail.get(), built.content.get());
        return writeObject(GMIME_OBJECT(built.mail.get()), target);
    }

    // Signed: the entity is written once in its canonical form, then the signer copies it
    // into the message after the headers while it hashes it.
    const QByteArray contentFile = target + ".content";
    // The body entity alone goes to path plus ".content"; if writing it fails, the partial file is
    // removed.
    if (!writeObject(built.content.get(), contentFile)) {
        QFile::remove(QFile::decodeName(contentFile));
        return false;
    }
    // In this path built.content was never set as the message's MIME part, so the header block
    // holds only the message's own headers.
    char* headers = g_mime_object_get_headers(GMIME_OBJECT(built.mail.get()), format.get());
    const QByteArray headerBlock(headers);
    g_free(headers);
    QFile out(path);
    // path receives the headers first. Only when they were written in full does
    // signer->writeSigned continue the file from the content file.
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(headerBlock) == headerBlock.size();
    out.close();
    if (!ok)
        m_lastError = QStringLiteral("Nie można zapisać pliku wiadomości %1: %2").arg(path, out.errorString());
    else if (!(ok = signer->writeSigned(QFile::decodeName(contentFile), path)))
        m_lastError = signer->lastErrorText();
    // The content file is removed on success and on failure alike.
    QFile::remove(QFile::decodeName(contentFile));
    return ok;
}
