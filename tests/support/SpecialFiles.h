#pragma once

// Special files put where a reader expects someone's regular file: a FIFO that nobody writes (opening or reading
// it the usual way waits for ever) and a folder.

#include <QString>

#include <chrono>
#include <functional>

namespace testsupport {

enum class SpecialFile { fifo, folder };

// "a FIFO" or "a folder", for messages.
const char* describe(SpecialFile kind);

// Makes `kind` at `path`, its folder first; fails the current test when it can't.
void makeSpecialFile(SpecialFile kind, const QString& path);

// Runs `call` on a thread of its own and says whether it returned within `limit`. A call still stuck then on
// the FIFO at `fifo` is freed (a writer comes and goes until it returns), so that a failing test ends.
bool returnsWithin(const std::function<void()>& call, std::chrono::milliseconds limit, const QString& fifo);

}  // namespace testsupport
