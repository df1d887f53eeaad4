// libFuzzer target over the terminal's own parser, state machine and screen. Each input is parsed
// whole and split in two at a point taken from the input; both must give the same screen,
// scrollback and reports, and the cursor stays in the grid. Build and run: see fuzz/README.
#include "support/VtTerminal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace cobaltine;
using testsupport::VtTerminal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int rows = 1 + data[0] % 10;
    const int cols = 1 + data[1] % 30;
    const uint8_t splitSeed = data[2];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));
    const qsizetype split =
        bytes.isEmpty() ? 0 : static_cast<qsizetype>((splitSeed * 2654435761u) % (bytes.size() + 1));

    VtTerminal whole(rows, cols, 30);
    whole.write(bytes);
    VtTerminal parts(rows, cols, 30);
    parts.write(bytes.left(split));
    parts.write(bytes.mid(split));
    if (whole.snapshot() != parts.snapshot()) {
        std::fprintf(stderr, "split at %lld differs:\n%s\n----\n%s\n", static_cast<long long>(split),
                     qPrintable(whole.snapshot()), qPrintable(parts.snapshot()));
        std::abort();
    }

    // The rest of the surface must hold up on whatever the input left behind.
    whole.input.key(TerminalKey::up, shiftModifier);
    whole.input.mouse(TerminalMouseAction::press, TerminalMouseButton::left, rows - 1, cols - 1, ctrlModifier);
    whole.input.paste(bytes);
    whole.resize(1 + splitSeed % 12, 1 + (splitSeed / 12) % 40);
    whole.write(bytes);
    for (const char* restore : {"\x1b"
                                "8",
                                "\x1b[u", "\x1b[?1048l", "\x1b[?1049l"}) {
        whole.write(restore);
        if (!whole.cursorInside()) std::abort();
    }
    whole.screenText();
    whole.screen.takeDamagedRows();
    return 0;
}
