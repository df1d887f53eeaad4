#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run under a full application so views can be shown and painted. Without a display
// (test discovery at build time, CI) they draw offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
