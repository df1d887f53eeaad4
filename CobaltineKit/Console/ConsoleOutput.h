#pragma once

#include <QByteArrayView>
#include <QString>

namespace cobaltine {

// What a console controller writes into its terminal. `feed` may be called from the pseudo-terminal's
// read thread; `printNotice` shows a grey line.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void feed(QByteArrayView bytes) = 0;
    virtual void printNotice(const QString& text) = 0;
};

}  // namespace cobaltine
