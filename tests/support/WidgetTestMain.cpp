#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run under a full application (offscreen under ctest) so views can be shown and painted.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
