/*
 * Builds a JSON object tree from dotted paths and writes it out by hand. updateString walks the
 * path one segment at a time: it uses member() to find or append the named member, and creates a
 * nested JsonWriter wherever the path goes on. toCompactJson then recurses through write(), which
 * emits members in their stored order and passes every name and string value through quoted().
 */
#include "platform/JsonWriter.h"

struct JsonWriter::Member
{
    QString name;
    QString value;
    std::unique_ptr<JsonWriter> object; // set when the member is a nested object
};

JsonWriter::JsonWriter() = default;
JsonWriter::~JsonWriter() = default;

// A linear search by exact name. A miss appends a fresh member, so the order of first use is the
// order of output.
JsonWriter::Member& JsonWriter::member(const QString& name)
{
    for (auto& existing : m_members) {
        if (existing->name == name)
            return *existing;
    }
    m_members.push_back(std::make_unique<Member>());
    m_members.back()->name = name;
    return *m_members.back();
}

void JsonWriter::updateString(const QString& path, const QString& value)
{
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0) {
        Member& target = member(path);
        // A member that held a nested object becomes a plain string again, because write() prints
        // the object whenever one is set.
        target.object.reset();
        target.value = value;
        return;
    }
    Member& outer = member(path.left(dot));
    if (!outer.object)
        outer.object = std::make_unique<JsonWriter>();
    // Each call consumes only the first segment: "a.b.c" sets "b.c" inside "a", which in turn sets
    // "c" inside "b".
    outer.object->updateString(path.mid(dot + 1), value);
}

QString JsonWriter::toCompactJson() const
{
    QString out;
    write(out);
    return out;
}

void JsonWriter::write(QString& out) const
{
    out += u'{';
    bool first = true;
    for (const auto& m : m_members) {
        if (!first)
            out += u',';
        first = false;
        out += quoted(m->name);
        out += u':';
        if (m->object)
            m->object->write(out);
        else
            out += quoted(m->value);
    }
    out += u'}';
}

QString JsonWriter::quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            // A complete surrogate pair is copied unchanged, and the index skips past both halves.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            } else if (c.unicode() < 0x20 || c.isSurrogate()) {
                // Other control characters, and a surrogate half without its partner, have no
                // literal form in JSON text that survives the UTF-8 conversion.
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += u'"';
    return out;
}
