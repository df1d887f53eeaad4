#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace cobaltine {

// What an output loop looks for in a console's output: a plain text, found anywhere without regard to case,
// or a regular expression (PCRE2, caseless, UTF-16), compiled once when the pattern is made. A match gives up
// after a bounded amount of work, so that a user's pathological expression costs about a millisecond per
// console, not the tick; giving up and an expression that does not compile both count as no match. Made and
// used on the main thread by the loop engine; one pattern is not for two threads at once.
class OutputPattern {
public:
    enum class Outcome { match, noMatch, gaveUp, unusable };

    OutputPattern(QString text, bool isRegex);
    ~OutputPattern();
    OutputPattern(const OutputPattern&) = delete;
    OutputPattern& operator=(const OutputPattern&) = delete;

    const QString& text() const { return m_text; }
    bool isRegex() const { return m_isRegex; }
    // A regular expression that did not compile; it never matches.
    bool isUnusable() const { return m_isRegex && !m_compiled; }

    // Empty output and an empty text never match.
    Outcome find(QStringView output) const;
    bool matches(QStringView output) const { return find(output) == Outcome::match; }

    // The bounds of one match: backtracking steps, and nesting of backtracking points (the interpreter only).
    static constexpr unsigned matchLimit = 50'000;
    static constexpr unsigned depthLimit = 2'000;

private:
    struct Compiled;
    QString m_text;
    bool m_isRegex;
    std::unique_ptr<Compiled> m_compiled;
};

}  // namespace cobaltine
