#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

namespace cobaltine {

class PTYHandle;

// What a console controller writes into its terminal, on the main thread: grey notice lines, and the
// child it follows. The child's output goes through `threadSafeFeed`, which the pseudo-terminal's read
// thread keeps and calls.
class ConsoleOutput {
public:
    // Bytes from the read thread, in output order.
    using Feed = std::function<void(QByteArrayView bytes)>;

    virtual ~ConsoleOutput() = default;
    virtual void feed(QByteArrayView bytes) = 0;
    virtual void printNotice(const QString& text) = 0;
    // A feed that holds only what may be used, and released, on any thread: never the output itself, so
    // the output is destroyed where its owner lets it go, whatever the read thread still holds.
    virtual Feed threadSafeFeed() = 0;
    // The child that now writes into this output, told at every start: an output that cannot keep up
    // pauses its reading.
    virtual void followChild(const std::shared_ptr<PTYHandle>& child) { (void)child; }
};

}  // namespace cobaltine
