#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <variant>

namespace cobaltine {

// Why a value could not be read from JSON or written to it. Readers and writers of the data
// folder report failures as values of this type (never as exceptions).
class CodingError {
public:
    enum class Kind {
        keyNotFound,    // a required member is absent
        valueNotFound,  // a required member holds JSON null
        typeMismatch,   // a member holds the wrong kind of JSON value
        dataCorrupted,  // the kind is right but the content is not (bad UUID, date, raw value, JSON text)
        invalidValue,   // writing: the value cannot be written (a non-finite number, a date out of range)
    };

    CodingError(Kind kind, QString description, QStringList codingPath = {});

    Kind kind() const { return m_kind; }
    // Member names and array positions ("[3]") from the outermost value to the failing one.
    const QStringList& codingPath() const { return m_codingPath; }
    // What went wrong at the end of the path, e.g. "unknown loop trigger onCommit".
    const QString& description() const { return m_description; }

    // The path as text: "consoles[2].frame.x"; empty for the outermost value.
    QString pathText() const;
    // "consoles[2].frame.x: expected a number, found a string" (just the description when the path is empty).
    QString message() const;
    // A sentence for the user: whether reading or writing failed, with the message in parentheses.
    QString localizedDescription() const;

    bool isDecodingError() const { return m_kind != Kind::invalidValue; }

    // The same error one level further out: under the member `key`, or at array position `index`.
    CodingError underKey(const QString& key) const;
    CodingError atIndex(qsizetype index) const;

    bool operator==(const CodingError&) const = default;

private:
    Kind m_kind;
    QString m_description;
    QStringList m_codingPath;
};

// The outcome of reading or writing one value: the value, or the reason it failed.
template <typename T>
class JsonResult {
public:
    JsonResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    JsonResult(CodingError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !ok().
    const CodingError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, CodingError> m_state;
};

}  // namespace cobaltine
