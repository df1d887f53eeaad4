/*
 * Checks how a free console name is picked from a fixed, ordered list, given the names already
 * taken. The allocator is handed the taken names on each call, so callers must append what they
 * receive before asking again.
 */
#include "CobaltineKit/Board/NameAllocator.h"

#include <gtest/gtest.h>

using cobaltine::NameAllocator::defaultNames;
using cobaltine::NameAllocator::nextName;

namespace {

QStringList withSuffix(const QString& suffix) {
    QStringList names;
    for (const QString& name : defaultNames()) names << name + suffix;
    return names;
}

}  // namespace

TEST(NameAllocator, ListOrder) {
    ASSERT_EQ(defaultNames().size(), 16);
    EXPECT_EQ(defaultNames().first(), "Zarnel");
    EXPECT_EQ(defaultNames().at(8), "Ostrik");
    EXPECT_EQ(defaultNames().last(), "Hestrom");
}

TEST(NameAllocator, NextNameTable) {
    const QStringList all = defaultNames();
    // The first free name in list order wins, and a suffix comes into play once all plain names
    // are taken. Numbers start at 2, and a whole round is used up before the next begins. Matching
    // is exact, so "zarnel" and " Zarnel" do not block "Zarnel", and repeats in the list change
    // nothing.
    const struct {
        QStringList taken;
        const char* expected;
    } cases[] = {
        {{}, "Zarnel"},
        {{"Zarnel", "Quobin"}, "Vask"},
        {{"Zarnel", "Quobin 2"}, "Quobin"},
        {{"Vask"}, "Zarnel"},
        {{"zarnel", " Zarnel", "Zarnel "}, "Zarnel"},
        {{"Zarnel 1"}, "Zarnel"},
        {{"Zarnel", "Zarnel", "Zarnel"}, "Quobin"},
        {all, "Zarnel 2"},
        {all + QStringList{"Zarnel 2"}, "Quobin 2"},
        {all + withSuffix(" 2"), "Zarnel 3"},
        {all + withSuffix(" 2") + withSuffix(" 3") + QStringList{"Zarnel 4"}, "Quobin 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextName(c.taken), QString::fromUtf8(c.expected)) << c.taken.join(',').toStdString();
    }
}

TEST(NameAllocator, HandsOutDistinctNamesWhenCallerAppends) {
    QStringList taken;
    for (int i = 0; i < 40; ++i) {
        const QString name = nextName(taken);
        ASSERT_FALSE(taken.contains(name));
        taken << name;
    }
    // The first 16 picks use indexes 0 to 15, so index 16 opens round two. Index 39 is 32 + 7, the
    // eighth name of round three.
    EXPECT_EQ(taken.at(16), "Zarnel 2");
    EXPECT_EQ(taken.at(39), "Brambel 3");
}
