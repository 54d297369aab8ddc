#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/SharedMap.h"
#include "core/SharedSet.h"

namespace cardenor {
namespace {

TEST(SharedMap, CopiesShareUntilOneChanges)
{
    SharedMap<std::string, int> a{{"x", 1}, {"y", 2}};
    SharedMap<std::string, int> b = a;
    EXPECT_TRUE(b.sharesWith(a));

    // Reading a const view never copies.
    const auto& view = std::as_const(b);
    EXPECT_EQ(view.at("x"), 1);
    EXPECT_EQ(view.find("y")->second, 2);
    int sum = 0;
    for (const auto& [key, value] : view) sum += value;
    EXPECT_EQ(sum, 3);
    EXPECT_TRUE(b.sharesWith(a));

    // Each kind of change leaves the other copy as it was.
    b["z"] = 3;
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 3u);
    SharedMap<std::string, int> c = a;
    c.at("x") = 10;
    c.find("y")->second = 20;
    EXPECT_EQ(a, (SharedMap<std::string, int>{{"x", 1}, {"y", 2}}));
    EXPECT_EQ(c, (SharedMap<std::string, int>{{"x", 10}, {"y", 20}}));
    SharedMap<std::string, int> d = a;
    d.erase("x");
    d.insert_or_assign("w", 4);
    d.erase(d.find("y"));
    EXPECT_EQ(d, (SharedMap<std::string, int>{{"w", 4}}));
    EXPECT_EQ(a.size(), 2u);

    // Equal maps compare equal whether shared or not; empty is empty.
    EXPECT_EQ(a, (SharedMap<std::string, int>{{"y", 2}, {"x", 1}}));
    SharedMap<std::string, int> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.erase("x"), 0u);
    EXPECT_EQ(empty, (SharedMap<std::string, int>(std::map<std::string, int>{})));
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.size(), 3u);
}

TEST(SharedSet, CopiesShareUntilOneChanges)
{
    SharedSet<std::string> a{"b", "a"};
    SharedSet<std::string> b = a;
    EXPECT_TRUE(b.sharesWith(a));
    EXPECT_EQ(*b.begin(), "a");  // iterating a non-const set does not copy
    EXPECT_TRUE(b.contains("b"));
    EXPECT_TRUE(b.sharesWith(a));

    b.insert("c");
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a, (SharedSet<std::string>{"a", "b"}));
    SharedSet<std::string> c = a;
    c.erase("a");
    const std::set<std::string> more{"x", "y"};
    c.insert(more.begin(), more.end());
    EXPECT_EQ(c, (SharedSet<std::string>{"b", "x", "y"}));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a, std::set<std::string>({"a", "b"}));

    // An insertion of nothing keeps the sharing.
    SharedSet<std::string> d = a;
    d.insert(more.end(), more.end());
    EXPECT_TRUE(d.sharesWith(a));
}

}  // namespace
}  // namespace cardenor
