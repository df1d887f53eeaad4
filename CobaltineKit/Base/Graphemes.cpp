/*
 * Cuts and counts text by walking Qt's grapheme boundaries instead of UTF-16 code units. Each call
 * builds its own boundary finder, so the functions share no state. The prefix walks forward from
 * the start and the suffix backward from the end, and both return the whole text when the
 * boundaries run out before n characters.
 */
#include "CobaltineKit/Base/Graphemes.h"

#include <QTextBoundaryFinder>

namespace cobaltine::Graphemes {

namespace {

// Code-unit offset after the first `n` characters, or -1 when the text has fewer.
qsizetype offsetAfter(const QString& text, qsizetype n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < n; ++i) {
        position = finder.toNextBoundary();
        if (position < 0) return -1;
    }
    return position;
}

}  // namespace

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() >= 0) ++n;
    return n;
}

QString prefix(const QString& text, qsizetype n) {
    if (n <= 0) return {};
    const qsizetype end = offsetAfter(text, n);
    return end < 0 ? text : text.left(end);
}

QString suffix(const QString& text, qsizetype n) {
    if (n <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    // For "abc" and n = 2 the steps back land on offsets 2 and 1, so the text from offset 1, "bc",
    // is returned.
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0) return text;
        position = previous;
    }
    return text.mid(position);
}

}  // namespace cobaltine::Graphemes
