/*
 * Exercises BoxedOptional first with plain strings and then inside the model types. The string
 * tests cover sharing between copies, optional-like access and equality; the later ones check that
 * boxing a member changes neither the hash nor the comparison of the model that holds it.
 */
#include "app/model/playlist/boxed_optional.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/model_hashing.h"
#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using Box = BoxedOptional<std::string>;

TEST(BoxedOptionalTest, CopiesShareUntilOneChangesThenStayApart) {
    Box a = std::string("first");
    Box b = a;
    // The addresses are read through const references because operator* on a non-const holder
    // would first give it its own copy, and the sharing could not be seen.
    const Box& ca = a;
    const Box& cb = b;
    EXPECT_EQ(&*ca, &*cb);  // a copy shares the stored value

    b->append(" changed");  // mutable access takes an own copy first
    EXPECT_EQ(*ca, "first");
    EXPECT_EQ(*cb, "first changed");
    EXPECT_NE(&*ca, &*cb);

    // b has moved to its own node by now, so c shares "first" with a alone.
    Box c = a;
    *c = "star";
    // c already owns its node after the previous write, so this appends in place.
    c.value() += "!";
    EXPECT_EQ(*ca, "first");
    EXPECT_EQ(*c, "star!");

    Box d = a;
    // d still shares with a, so the assignment allocates a new node instead of overwriting the
    // text that a reads.
    d = std::string("assigned");
    EXPECT_EQ(*ca, "first");
    // The arguments go to the string constructor (count, character), and emplace builds a new node
    // even when the old one is unshared.
    d.emplace(3, 'x');
    EXPECT_EQ(*d, "xxx");
    EXPECT_EQ(*ca, "first");

    Box e = a;
    // Drops only e's hold on the node; a keeps it alive.
    e.reset();
    EXPECT_TRUE(a.has_value());
    EXPECT_FALSE(e.has_value());
}

TEST(BoxedOptionalTest, PresenceAndAccessLikeOptional) {
    Box none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_THROW((void)none.value(), std::bad_optional_access);
    // The const and non-const value() are separate overloads, each with its own check for an empty
    // holder.
    EXPECT_THROW((void)std::as_const(none).value(), std::bad_optional_access);
    EXPECT_EQ(none.value_or("fallback"), "fallback");
    EXPECT_EQ(none.toOptional(), std::nullopt);

    Box some = std::optional<std::string>("x");
    EXPECT_TRUE(some);
    EXPECT_NE(some, std::nullopt);
    EXPECT_EQ(some.value_or("fallback"), "x");
    EXPECT_EQ(some->size(), 1u);
    EXPECT_EQ(some.toOptional(), std::optional<std::string>("x"));

    // An empty optional clears the holder, so the assignment after it finds no node to reuse and
    // allocates one.
    some = std::optional<std::string>();
    EXPECT_FALSE(some);
    some = std::optional<std::string>("y");
    EXPECT_EQ(some, std::string("y"));
    some = std::nullopt;
    EXPECT_FALSE(some);

    Box moved = Box(std::string("m"));
    Box target = std::move(moved);
    EXPECT_EQ(*target, "m");
}

TEST(BoxedOptionalTest, EqualityByValue) {
    struct Case {
        std::optional<std::string> a, b;
        bool equal;
    };
    // An empty string is a present value, so it must differ from an absent one in both directions.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, "", false},
        {"", std::nullopt, false},
        {"", "", true},
        {"a", "a", true},
        {"a", "b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.value_or("nil") + "/" + c.b.value_or("nil"));
        const Box a = c.a, b = c.b;
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a == c.b, c.equal);  // against a plain optional
        EXPECT_EQ(c.b == a, c.equal);
        EXPECT_EQ(modelEqual(a, b), c.equal);
    }
}

TEST(BoxedOptionalTest, HashesAndComparesLikeTheOptionalItReplaces) {
    EPGProgram program;
    program.title = "News";
    program.catchupId = "42";
    // Both the absent and the present case must hash alike, or boxing a member would change the
    // hash of its model.
    for (const auto& plain : {std::optional<EPGProgram>(), std::optional<EPGProgram>(program)}) {
        const BoxedOptional<EPGProgram> boxed = plain;
        Hasher h1, h2;
        h1.combine(plain);
        h2.combine(boxed);
        EXPECT_EQ(h1.finalize(), h2.finalize());
    }
    // Texts compare by canonical form inside a box too: "é" composed equals "e" + combining acute.
    const BoxedOptional<std::string> composed = std::string("caf\xC3\xA9");
    // The bytes differ (C3 A9 against 65 CC 81), so the box's own == would call these unequal;
    // modelEqual must not.
    const BoxedOptional<std::string> decomposed = std::string("cafe\xCC\x81");
    EXPECT_TRUE(modelEqual(composed, decomposed));
}

TEST(BoxedOptionalTest, ChannelsStaySmallAndCopiesKeepTheirOwnProgramme) {
    // Guards against a large member slipping back inline: lists hold hundreds of thousands.
    EXPECT_LE(sizeof(Channel), 768u);

    Channel a = testing::makeChannel();
    EPGProgram p;
    p.title = "Morning";
    a.currentProgram = p;
    Channel b = a;
    // Non-const -> separates b's programme from a's before the title is written.
    b.currentProgram->title = "Evening";
    EXPECT_EQ(a.currentProgram->title, "Morning");
    EXPECT_NE(a, b);
    // The two programmes now have equal contents in separate nodes, so equality and hash must
    // depend on the value and not on the pointer.
    b.currentProgram->title = "Morning";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Channel>{}(a), std::hash<Channel>{}(b));
}

}  // namespace
}  // namespace orvane
