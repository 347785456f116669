/*
 * Describes each CONFIG column once, in a table that the settings record, the settings load and
 * the export all consult. Each row gives the column's name, type, length and default value, the
 * Settings member the load copies it into, whether it is stored enciphered, and the settings page
 * control that edits it. The small templates turn a pointer to a Settings member, or to a member
 * of its mail or sms part, into a function that returns a reference to that field. This lets each
 * row's Member variant hold a plain function pointer. settingsColumns() hands out the table in its
 * declared order, and settingsColumn() finds one row by name.
 */
#include "store/SettingsColumns.h"

#include "model/Settings.h"
#include "store/SettingsRecord.h"

namespace {

// Reaches a field two levels down: part selects the sub-struct of Settings and member the field
// within it. mailField and smsField fix part to Settings::mail and Settings::sms.
template <auto part, auto member> auto& field(Settings& settings)
{
    return settings.*part.*member;
}

template <auto member> auto& own(Settings& settings)
{
    return settings.*member;
}

template <auto mail> auto& mailField(Settings& settings)
{
    return field<&Settings::mail, mail>(settings);
}

template <auto sms> auto& smsField(Settings& settings)
{
    return field<&Settings::sms, sms>(settings);
}

using Type = SettingsColumn::Type;
using Member = SettingsColumn::Member;
// The empty Member (monostate); the load's copy loop skips columns that carry it.
const Member none;

// Default of FILE_SAVE_TO_DB, the flag text the load reads as true. The other flags default to
// null, which the before-post hook stores as "F".
QVariant yes()
{
    return QStringLiteral("T");
}

// CONFIG in its physical order; the settings export relies on that order.
const SettingsColumn columns[] = {
    {"ID", Type::Integer, 0, nullptr, none, false, nullptr},
    {"MAIL_METHOD", Type::Integer, 0, [] { return QVariant(int(MailMethod::MakerSmtp)); }, none, false, nullptr},
    {"MAIL_FROM", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_from>, false, "rDBEdit1"},
    {"MAIL_FROM_FRIENDLY_NAME", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_from_friendly_name>,
     false, "rDBEdit2"},
    {"MAIL_SMTP_SERVER", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_smtp_server>, false, "rDBEdit6"},
    {"MAIL_SMTP_USER", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_smtp_user>, false, "rDBEdit7"},
    {"MAIL_SMTP_PASSWORD", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_smtp_password>, true,
     "rDBEdit4"},
    {"MAIL_REPLYTO", Type::Varchar, 255, nullptr, &mailField<&MailSettings::g_mail_replyto>, false, "rDBEdit3"},
    {"MAIL_SMTP_PORT", Type::Integer, 0, nullptr, &mailField<&MailSettings::g_mail_smtp_port>, false, "rDBEdit5"},
    {"MAIL_START_TLS", Type::Flag, 1, nullptr, &mailField<&MailSettings::g_mail_start_tls>, false, "rDBCheckBox1"},
    {"MAIL_TEMPLATE", Type::TextBlob, 0, [] { return QVariant(SettingsRecord::defaultMailTemplate()); },
     &mailField<&MailSettings::g_mail_template>, false, "rDBMemo1"},
    {"SMS_TEMPLATE", Type::TextBlob, 0, [] { return QVariant(SettingsRecord::defaultSmsTemplate()); },
     &smsField<&SmsSettings::g_sms_template>, false, "rDBMemo2"},
    {"MAIL_SUBJECT", Type::Varchar, 255, [] { return QVariant(SettingsRecord::defaultMailSubject()); }, none, false,
     "rDBEdit8"},
    {"SMS_METHOD", Type::Integer, 0, [] { return QVariant(int(SmsMethod::MakerGateway)); }, none, false, nullptr},
    {"SMS_API_DOMAIN", Type::Varchar, 100, nullptr, &smsField<&SmsSettings::g_sms_api_domain>, false, "rDBEdit9"},
    {"SMS_API_PATH", Type::Varchar, 255, nullptr, &smsField<&SmsSettings::g_sms_api_path>, false, "rDBEdit10"},
    {"SMS_API_FROM", Type::Varchar, 100, nullptr, &smsField<&SmsSettings::g_sms_api_from>, false, "rDBEdit11"},
    {"MAIL_SIGN", Type::Flag, 1, nullptr, &mailField<&MailSettings::g_mail_sign>, false, "rDBCheckBox3"},
    {"FILE_SAVE_TO_DB", Type::Flag, 1, yes, &own<&Settings::g_file_save_to_db>, false, "rDBCheckBox4"},
    {"PASS_OUTSIDE_TEMPLATE", Type::Varchar, 255, [] { return QVariant(SettingsRecord::defaultPassOutsideTemplate()); },
     &mailField<&MailSettings::g_pass_outside_template>, false, "rDBEdit12"},
    {"MAIL_MAX_ATTACHMENT_SIZE", Type::Integer, 0,
     [] { return QVariant(int(SettingsRecord::defaultMaxAttachmentSize)); },
     &mailField<&MailSettings::g_mail_max_attachment_size>, false, "rDBEdit13"},
};

} // namespace

// The array converts to a span of its full length, so callers see all 21 columns in physical
// order.
std::span<const SettingsColumn> settingsColumns()
{
    return columns;
}

const SettingsColumn* settingsColumn(const QString& name)
{
    // A linear search in which the first name equal to the given one, ignoring case, wins;
    // "mail_from" finds MAIL_FROM. Every name in the table is distinct, so at most one row can
    // match.
    for (const SettingsColumn& column : columns)
        if (name.compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0)
            return &column;
    // Unknown names give nullptr. SettingsRecord's requireColumn turns that into an error, while
    // its open() uses it to skip result columns the table lacks.
    return nullptr;
}
