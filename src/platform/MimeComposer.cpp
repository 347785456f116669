// GLib names a struct member "signals", which Qt would otherwise define as a keyword.
#define QT_NO_KEYWORDS

#include "platform/MimeComposer.h"

#include "platform/SmimeSigner.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>

namespace {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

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

void addMailbox(InternetAddressList* list, const MailAddress& mailbox)
{
    const QByteArray name = mailbox.name.toUtf8();
    const QByteArray address = mailbox.address.toUtf8();
    Ref<InternetAddress> entry(
        internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), address.constData()));
    internet_address_set_charset(entry.get(), "utf-8");
    internet_address_list_add(list, entry.get());
}

void setUtf8(GMimeParamList* list, const char* name)
{
    if (GMimeParam* param = list ? g_mime_param_list_get_parameter(list, name) : nullptr)
        g_mime_param_set_charset(param, "utf-8");
}

QString lastSystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool MimeComposer::write(const MailMessage& message, const QString& path, SmimeSigner* signer)
{
    m_lastError.clear();
    initGMime();
    std::unique_ptr<GMimeFormatOptions, FormatDeleter> format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);

    Ref<GMimeMessage> mail(g_mime_message_new(TRUE));
    addMailbox(g_mime_message_get_from(mail.get()), message.from);
    if (!message.replyTo.isEmpty())
        addMailbox(g_mime_message_get_reply_to(mail.get()), MailAddress{message.replyTo, {}});
    for (const MailAddress& recipient : message.to)
        addMailbox(g_mime_message_get_addresses(mail.get(), GMIME_ADDRESS_TYPE_TO), recipient);
    g_mime_message_set_subject(mail.get(), message.subject.toUtf8().constData(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mail.get(), now);
    g_date_time_unref(now);
    const qsizetype at = message.from.address.lastIndexOf(QLatin1Char('@'));
    const QByteArray domain = at >= 0 ? message.from.address.mid(at + 1).toUtf8() : QByteArray("localhost");
    char* messageId = g_mime_utils_generate_message_id(domain.isEmpty() ? "localhost" : domain.constData());
    g_mime_message_set_message_id(mail.get(), messageId);
    g_free(messageId);

    // Line breaks become the wire form's CRLF; a CR left in the text would be encoded as =0D.
    QString text = message.body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray textBytes = text.toUtf8();
    Ref<GMimeTextPart> textPart(g_mime_text_part_new_with_subtype(message.html ? "html" : "plain"));
    {
        Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(textBytes.constData(), size_t(textBytes.size())));
        Ref<GMimeDataWrapper> wrapper(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(GMIME_PART(textPart.get()), wrapper.get());
    }
    g_mime_text_part_set_charset(textPart.get(), "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(textPart.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

    Ref<GMimeObject> content(GMIME_OBJECT(g_object_ref(textPart.get())));
    if (!message.attachmentPath.isEmpty()) {
        QFile check(message.attachmentPath);
        if (!check.open(QIODevice::ReadOnly)) {
            m_lastError =
                QStringLiteral("Cannot read the attachment %1: %2").arg(message.attachmentPath, check.errorString());
            return false;
        }
        check.close();
        GError* error = nullptr;
        Ref<GMimeStream> file(
            g_mime_stream_fs_open(QFile::encodeName(message.attachmentPath).constData(), O_RDONLY, 0, &error));
        if (!file) {
            m_lastError = QStringLiteral("Cannot read the attachment %1: %2")
                              .arg(message.attachmentPath, QString::fromUtf8(error ? error->message : ""));
            g_clear_error(&error);
            return false;
        }
        const QString mimeType =
            QMimeDatabase().mimeTypeForFile(message.attachmentPath, QMimeDatabase::MatchExtension).name();
        const QByteArray type = mimeType.section(QLatin1Char('/'), 0, 0).toLatin1();
        const QByteArray subtype = mimeType.section(QLatin1Char('/'), 1).toLatin1();
        Ref<GMimePart> attachment(g_mime_part_new_with_type(type.constData(), subtype.constData()));
        Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(file.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(attachment.get(), wrapper.get());
        g_mime_object_set_disposition(GMIME_OBJECT(attachment.get()), GMIME_DISPOSITION_ATTACHMENT);
        g_mime_part_set_filename(attachment.get(), QFileInfo(message.attachmentPath).fileName().toUtf8().constData());
        setUtf8(g_mime_content_disposition_get_parameters(
                    g_mime_object_get_content_disposition(GMIME_OBJECT(attachment.get()))),
                "filename");
        setUtf8(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(attachment.get()))),
                "name");
        g_mime_part_set_content_encoding(attachment.get(), GMIME_CONTENT_ENCODING_BASE64);

        Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(textPart.get()));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(attachment.get()));
        content.reset(GMIME_OBJECT(mixed.release()));
    }

    const QByteArray target = QFile::encodeName(path);
    auto writeObject = [&](GMimeObject* object, const QByteArray& file) {
        GError* error = nullptr;
        Ref<GMimeStream> out(g_mime_stream_fs_open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600, &error));
        if (!out) {
            m_lastError = QStringLiteral("Cannot write the message file %1: %2")
                              .arg(QFile::decodeName(file), QString::fromUtf8(error ? error->message : ""));
            g_clear_error(&error);
            return false;
        }
        if (g_mime_object_write_to_stream(object, format.get(), out.get()) < 0 || g_mime_stream_flush(out.get()) != 0) {
            m_lastError = QStringLiteral("Cannot write the message file %1 (or read its attachment %2): %3")
                              .arg(QFile::decodeName(file), message.attachmentPath, lastSystemError());
            return false;
        }
        return true;
    };

    if (!signer) {
        g_mime_message_set_mime_part(mail.get(), content.get());
        return writeObject(GMIME_OBJECT(mail.get()), target);
    }

    // Signed: the entity is written once in its canonical form, then the signer copies it
    // into the message after the headers while it hashes it.
    const QByteArray contentFile = target + ".content";
    if (!writeObject(content.get(), contentFile)) {
        QFile::remove(QFile::decodeName(contentFile));
        return false;
    }
    char* headers = g_mime_object_get_headers(GMIME_OBJECT(mail.get()), format.get());
    const QByteArray headerBlock(headers);
    g_free(headers);
    QFile out(path);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(headerBlock) == headerBlock.size();
    out.close();
    if (!ok)
        m_lastError = QStringLiteral("Cannot write the message file %1: %2").arg(path, out.errorString());
    else if (!(ok = signer->writeSigned(QFile::decodeName(contentFile), path)))
        m_lastError = signer->lastErrorText();
    QFile::remove(QFile::decodeName(contentFile));
    return ok;
}
