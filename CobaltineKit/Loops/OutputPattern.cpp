/*
 * Searches console output for a plain text or a PCRE2 expression, with a bound on the work of one
 * match. The constructor prepares everything an expression needs and find() reuses it on each
 * call; if preparing fails, m_compiled stays null and find() answers unusable. find() is const,
 * yet a match writes into the shared match data and stack, which is why two threads must not
 * search with one pattern.
 */
#include "CobaltineKit/Loops/OutputPattern.h"

// Must come before the include: it makes the plain pcre2_ names stand for the 16-bit library,
// whose units are those of QString.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace cobaltine {

namespace {

// Makes no copy, so the pointer is good only while the viewed text lives; a view need not end in a
// zero, so callers pass the length too.
PCRE2_SPTR16 units(QStringView text) { return reinterpret_cast<PCRE2_SPTR16>(text.utf16()); }

}  // namespace

struct OutputPattern::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_jit_stack* jitStack = nullptr;

    // The PCRE2 free functions accept null, so a half-filled object can be dropped at an early
    // return of the constructor.
    ~Compiled() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
        pcre2_code_free(code);
    }
};

OutputPattern::OutputPattern(QString text, bool isRegex) : m_text(std::move(text)), m_isRegex(isRegex) {
    if (!m_isRegex || m_text.isEmpty()) return;
    auto compiled = std::make_unique<Compiled>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Output may hold broken UTF-16 (a lone surrogate): such parts simply never match.
    compiled->code = pcre2_compile(units(m_text), static_cast<PCRE2_SIZE>(m_text.size()),
                                   PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!compiled->code) return;
    compiled->context = pcre2_match_context_create(nullptr);
    compiled->data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    if (!compiled->context || !compiled->data) return;
    pcre2_set_match_limit(compiled->context, matchLimit);
    pcre2_set_depth_limit(compiled->context, depthLimit);
    // The compiled matcher is many times faster; where it is not available the interpreter serves.
    if (pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE) == 0) {
        // Starts at 32 KiB and may grow to 1 MiB. The context only refers to this stack, so the
        // two must live equally long, which Compiled sees to.
        compiled->jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (compiled->jitStack) pcre2_jit_stack_assign(compiled->context, nullptr, compiled->jitStack);
    }
    // Handed over only once code, context and match data exist, so find() needs just one null
    // check. The JIT stack may still be missing.
    m_compiled = std::move(compiled);
}

OutputPattern::~OutputPattern() = default;

OutputPattern::Outcome OutputPattern::find(QStringView output) const {
    // Comes before the check of m_compiled, so an empty expression, which is never compiled, gives
    // noMatch and not unusable.
    if (output.isEmpty() || m_text.isEmpty()) return Outcome::noMatch;
    if (!m_isRegex) return output.contains(m_text, Qt::CaseInsensitive) ? Outcome::match : Outcome::noMatch;
    if (!m_compiled) return Outcome::unusable;
    const int result = pcre2_match(m_compiled->code, units(output), static_cast<PCRE2_SIZE>(output.size()), 0, 0,
                                   m_compiled->data, m_compiled->context);
    if (result >= 0) return Outcome::match;
    if (result == PCRE2_ERROR_NOMATCH) return Outcome::noMatch;
    return Outcome::gaveUp;  // a limit (match, depth, heap, the compiled matcher's stack) or broken input
}

}  // namespace cobaltine
