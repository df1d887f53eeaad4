#pragma once

#include <QByteArray>
#include <QWidget>

#include <memory>

namespace cobaltine {
class TerminalHost;
struct TerminalAppearance;
}  // namespace cobaltine

namespace mirvel {

class ThemeStore;

// A live terminal showing a fixed coloured sample in the current terminal look, at the top of the Terminal
// pane. Its host is a preview of the store's fan-out, so it takes every new look at once (fonts too, which
// consoles take only once changes have settled). No process is attached and typing goes nowhere. The frame
// is sized for as many sample lines as fit in 300 points, one to six, and follows the preferences.
// Main thread.
class TerminalPreviewView : public QWidget {
    Q_OBJECT
public:
    // Six lines of a session, the cursor after the prompt on the last; no line end after it.
    static const QByteArray& sample();
    // The height of the terminal for `look`: whole rows of height ceil((ascent + descent + leading) × line
    // spacing), as many as fit in 300 points, at least one and at most six, plus 2 points.
    static int terminalHeight(const cobaltine::TerminalAppearance& look);
    static constexpr int padding = 8;

    explicit TerminalPreviewView(ThemeStore& theme, QWidget* parent = nullptr);
    ~TerminalPreviewView() override;

    cobaltine::TerminalHost& host() const { return *m_host; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    ThemeStore& m_theme;
    std::unique_ptr<cobaltine::TerminalHost> m_host;
};

}  // namespace mirvel
