#include <QCoreApplication>
#include <gtest/gtest.h>

// Kit tests run under a core application so queued calls and timers work.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
