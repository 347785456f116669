#pragma once

#include <QString>

#include <memory>
#include <vector>

// A JSON object that keeps its members in the order they were first set and emits
// itself as compact text. Unlike QJsonObject it never sorts, which records read by
// people on the other side rely on.
class JsonWriter
{
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Sets a string member. A path "outer.name" sets a member of the nested object
    // "outer", made by its first such member. A new member goes to the end; setting an
    // existing one replaces its value where it stands.
    void updateString(const QString& path, const QString& value);

    // The object as compact JSON text (no blanks or line breaks between tokens).
    QString toCompactJson() const;

    // A text as a JSON string literal, quotes included.
    static QString quoted(const QString& text);

private:
    struct Member;
    Member& member(const QString& name);
    void write(QString& out) const;

    std::vector<std::unique_ptr<Member>> m_members;
};
