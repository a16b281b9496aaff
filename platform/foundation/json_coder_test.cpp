/*
 * Pins down the JSON text, error kinds, coding paths and messages of JSONEncoder and JSONDecoder,
 * largely by comparing whole strings. The sample structs have handwritten encode or decode
 * functions that move their fields through containers, so a value can be followed to text and
 * back. Failing input goes mainly through decodeError, which returns the thrown error for
 * inspection. Coders are made inside each test, so a strategy set in one does not carry over to
 * another.
 */
#include "platform/foundation/json_coder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <variant>

namespace foundation {
namespace {

struct Track {
    std::string language;
    std::optional<std::string> codec;

    void encode(Encoder& e) const {
        auto c = e.container();
        c.encode("language", language);
        c.encodeIfPresent("codec", codec);
    }
    static Track decode(Decoder& d) {
        auto c = d.container();
        // Braced initializers run left to right, so a missing "language" is reported before
        // "codec" is looked at.
        return Track{c.decode<std::string>("language"), c.decodeIfPresent<std::string>("codec")};
    }
    bool operator==(const Track&) const = default;
};

// Shaped like the stored model values: required fields, optionals left out when absent, a flag that
// reads as false when missing, nested values and lists.
struct Item {
    UUID id;
    std::int64_t number = 0;
    std::string name;
    std::optional<std::string> epgId;
    bool supportsCatchup = false;
    Date createdAt;
    std::optional<URL> logo;
    std::vector<Track> tracks;
    std::map<std::string, int> counts;

    // The order of these calls is the key order in the output, and the first test compares the
    // whole text, so moving a line here changes what it expects.
    void encode(Encoder& e) const {
        auto c = e.container();
        c.encode("id", id);
        c.encode("number", number);
        c.encode("name", name);
        c.encodeIfPresent("epgId", epgId);
        c.encode("supportsCatchup", supportsCatchup);
        c.encode("createdAt", createdAt);
        c.encodeIfPresent("logo", logo);
        c.encode("tracks", tracks);
        c.encode("counts", counts);
    }
    static Item decode(Decoder& d) {
        auto c = d.container();
        Item i;
        i.id = c.decode<UUID>("id");
        i.number = c.decode<std::int64_t>("number");
        i.name = c.decode<std::string>("name");
        i.epgId = c.decodeIfPresent<std::string>("epgId");
        // The flag is read as an optional and then defaulted, so documents without the key still
        // decode. Plain decode would throw keyNotFound.
        i.supportsCatchup = c.decodeIfPresent<bool>("supportsCatchup").value_or(false);
        i.createdAt = c.decode<Date>("createdAt");
        i.logo = c.decodeIfPresent<URL>("logo");
        // Unlike counts below, the list is required: a document with no tracks has to say
        // "tracks":[].
        i.tracks = c.decode<std::vector<Track>>("tracks");
        i.counts = c.decodeIfPresent<std::map<std::string, int>>("counts").value_or(std::map<std::string, int>{});
        return i;
    }
    // Compares each member, which lets the round-trip test notice a field that encode or decode
    // forgets, provided the test gives that field a value other than its default.
    bool operator==(const Item&) const = default;
};

// A one-key tagged union, the way enums with associated values are written.
struct Connection {
    struct M3U {
        URL url;
        bool operator==(const M3U&) const = default;
    };
    // The url is a plain string here but a parsed URL in M3U, so text that is not a URL is refused
    // only in the "m3u" case.
    struct Xtream {
        std::string url;
        std::optional<std::string> outputFormat;
        bool operator==(const Xtream&) const = default;
    };
    std::variant<M3U, Xtream> value;

    void encode(Encoder& e) const {
        auto c = e.container();
        // Exactly one branch runs, so the object gets a single key that names the alternative. A
        // third alternative would need its own branch, because std::get<Xtream> throws for
        // anything else.
        if (auto* m = std::get_if<M3U>(&value)) {
            c.nestedContainer("m3u").encode("url", m->url);
        } else {
            auto& x = std::get<Xtream>(value);
            auto n = c.nestedContainer("xtreamCodes");
            n.encode("url", x.url);
            n.encodeIfPresent("outputFormat", x.outputFormat);
        }
    }
    static Connection decode(Decoder& d) {
        auto c = d.container();
        // The key that is present picks the alternative. If a document held both, "m3u" would win
        // because it is tested first.
        if (c.contains("m3u")) return {M3U{c.nestedContainer("m3u").decode<URL>("url")}};
        if (c.contains("xtreamCodes")) {
            auto n = c.nestedContainer("xtreamCodes");
            return {Xtream{n.decode<std::string>("url"), n.decodeIfPresent<std::string>("outputFormat")}};
        }
        // Passing the container's own path makes the error point at the connection itself,
        // wherever it is nested.
        throw DecodingError::dataCorrupted(c.codingPath(), "Unknown connection");
    }
    bool operator==(const Connection&) const = default;
};

// The keys of "counts" are deliberately out of order, b before a, so that the rewritten text shows
// the map's ordering. The date 757382400 is 8766 days of 86400 seconds after 2001-01-01.
const char* kItemJSON =
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","number":7,"name":"BBC One","supportsCatchup":false,)"
    R"("createdAt":757382400,"tracks":[{"language":"en"},{"language":"de","codec":"aac"}],"counts":{"b":2,"a":1}})";

TEST(JSONCoderTest, DecodesAHandWrittenDocumentAndWritesItBackTheSame) {
    JSONDecoder decoder;
    Item item = decoder.decode<Item>(std::string_view(kItemJSON));
    EXPECT_EQ(item.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(item.number, 7);
    EXPECT_FALSE(item.epgId);
    EXPECT_EQ(item.createdAt, Date::fromTimeIntervalSinceReferenceDate(757382400));  // 2025-01-01T00:00:00Z
    // The size check is an ASSERT because the next line indexes the vector.
    ASSERT_EQ(item.tracks.size(), 2u);
    EXPECT_EQ(item.tracks[1], (Track{"de", "aac"}));

    // Keys come out in the order the type writes them; absent optionals are left out. The map's
    // keys are in the map's own (sorted) order.
    JSONEncoder encoder;
    EXPECT_EQ(
        encoder.encodeToString(item),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","number":7,"name":"BBC One","supportsCatchup":false,)"
        R"("createdAt":757382400,"tracks":[{"language":"en"},{"language":"de","codec":"aac"}],"counts":{"a":1,"b":2}})");
}

// Gives each field a value that differs from its default, so a field lost on the way makes the
// final comparison fail.
TEST(JSONCoderTest, RoundTripKeepsEveryField) {
    Item item;
    item.id = *UUID::fromString("00000000-0000-4000-8000-0000000000ab");
    // The smallest 64-bit integer has to be computed, since 9223372036854775808 without its sign
    // does not fit in long long.
    item.number = -9223372036854775807LL - 1;
    // The name mixes a two-byte UTF-8 character, a slash and quotes, so escaping has to be undone
    // exactly when reading.
    item.name = "Caf\xC3\xA9 / \"quoted\"";
    item.epgId = "bbc.one";
    item.supportsCatchup = true;
    // 123.25 has an exact binary form, so the date can be compared for equality after the trip
    // through text.
    item.createdAt = Date::fromTimeIntervalSinceReferenceDate(123.25);
    item.logo = URL::fromString("https://example.com/logo.png?x=1");
    item.tracks = {{"fr", std::nullopt}};
    item.counts = {{"z", 3}};
    JSONEncoder encoder;
    std::string text = encoder.encodeToString(item);
    // Lower-case UUID input is written upper-case; slashes are escaped.
    EXPECT_NE(text.find(R"("id":"00000000-0000-4000-8000-0000000000AB")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("logo":"https:\/\/example.com\/logo.png?x=1")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("createdAt":123.25)"), std::string::npos) << text;
    // Covers both decode overloads: this line reads text, the next one reads the bytes made by
    // encode.
    EXPECT_EQ(JSONDecoder().decode<Item>(std::string_view(text)), item);
    EXPECT_EQ(JSONDecoder().decode<Item>(encoder.encode(item)), item);
}

// Leaves out "supportsCatchup" and "counts" but sets "epgId" and "logo" to null: a missing key and
// an explicit null both have to end in the default.
TEST(JSONCoderTest, MissingFlagAndNullOptionalDecodeAsDefaults) {
    Item item = JSONDecoder().decode<Item>(std::string_view(
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","number":1.0,"name":"n","epgId":null,"createdAt":0,)"
        R"("tracks":[],"logo":null})"));
    EXPECT_FALSE(item.supportsCatchup);
    EXPECT_FALSE(item.epgId);
    EXPECT_FALSE(item.logo);
    EXPECT_EQ(item.number, 1);  // an integral number with a fraction part still reads as Int
    EXPECT_TRUE(item.counts.empty());
}

TEST(JSONCoderTest, TaggedUnionByHand) {
    JSONDecoder decoder;
    Connection x = decoder.decode<Connection>(std::string_view(R"({"xtreamCodes":{"url":"http://h:8080"}})"));
    // The absent outputFormat becomes nullopt, and the next line shows that it is left out again
    // when written.
    EXPECT_EQ(x, (Connection{Connection::Xtream{"http://h:8080", std::nullopt}}));
    EXPECT_EQ(JSONEncoder().encodeToString(x), R"({"xtreamCodes":{"url":"http:\/\/h:8080"}})");

    Connection m{Connection::M3U{*URL::fromString("https://a/list.m3u")}};
    JSONEncoder pretty;
    pretty.outputFormatting.prettyPrinted = true;
    pretty.outputFormatting.withoutEscapingSlashes = true;
    // Pretty output indents by two spaces, puts a space on both sides of the colon and ends
    // without a newline.
    EXPECT_EQ(pretty.encodeToString(m), "{\n  \"m3u\" : {\n    \"url\" : \"https://a/list.m3u\"\n  }\n}");
    EXPECT_EQ(decoder.decode<Connection>(pretty.encodeToString(m)), m);

    try {
        decoder.decode<Connection>(std::string_view(R"({"m3u":{"url":"not a url"}})"));
        // Reached only if decode did not throw; the failure is not a DecodingError, so the handler
        // below cannot hide it.
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        // The path includes the tag key as well as the field, because the nested container adds
        // its own step.
        EXPECT_EQ(codingPathText(e.codingPath()), "m3u.url");
        EXPECT_EQ(e.debugDescription(), "Invalid URL string.");
    }
}

// Read by position instead of by key: the first element goes to a, the second to b. Each decode
// call moves the container forward, so swapping the two lines would swap the fields.
struct Pair {
    int a = 0, b = 0;
    static Pair decode(Decoder& d) {
        auto c = d.unkeyedContainer();
        Pair p;
        p.a = c.decode<int>();
        p.b = c.decode<int>();
        return p;
    }
};

// Puts a list under a key so that errors inside it have a path with both a name and an index. It
// has no encode because it is only ever read.
struct Wrapper {
    std::vector<Track> items;
    static Wrapper decode(Decoder& d) { return {d.container().decode<std::vector<Track>>("items")}; }
};

// Runs a decode that should fail and returns a copy of its error. If nothing is thrown, it records
// a failure and returns a placeholder error so the caller can go on; FAIL() would not compile
// here, as it returns without a value. Exceptions of other types pass through.
template <class T>
DecodingError decodeError(std::string_view json) {
    try {
        JSONDecoder().decode<T>(json);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << json;
    return DecodingError::dataCorrupted({}, "none");
}

// Reads one value of type T from the key "v", so a single template covers the scalar and struct
// cases below and their errors carry the path "v".
struct Field {
    template <class T>
    struct Of {
        T v;
        static Of decode(Decoder& d) { return {d.container().decode<T>("v")}; }
    };
};

TEST(JSONCoderTest, ErrorKindsPathsAndTexts) {
    using K = DecodingError::Kind;
    // The errors are produced while the array is being built, before the loop checks them. Several
    // inputs sit just outside a limit: 9223372036854775808 is one above the largest Int, and "AQI"
    // has three characters where padded Base64 needs a multiple of four. The text of 100000 open
    // brackets must end as an ordinary decoding error despite its depth.
    struct Case {
        DecodingError error;
        K kind;
        std::string path;
        std::string description;
    } cases[] = {
        {decodeError<Field::Of<std::int64_t>>(R"({"w":1})"), K::keyNotFound, "",
         R"(No value associated with key CodingKeys(stringValue: "v", intValue: nil) ("v").)"},
        {decodeError<Field::Of<std::int64_t>>(R"({"v":null})"), K::valueNotFound, "v",
         "Expected Int value but found null instead."},
        {decodeError<Field::Of<std::int64_t>>(R"({"v":"12"})"), K::typeMismatch, "v",
         "Expected to decode Int but found a string instead."},
        {decodeError<Field::Of<std::int64_t>>(R"({"v":1.5})"), K::dataCorrupted, "v",
         "Parsed JSON number <1.5> does not fit in Int."},
        {decodeError<Field::Of<std::int64_t>>(R"({"v":9223372036854775808})"), K::dataCorrupted, "v",
         "Parsed JSON number <9223372036854775808> does not fit in Int."},
        {decodeError<Field::Of<std::int8_t>>(R"({"v":300})"), K::dataCorrupted, "v",
         "Parsed JSON number <300> does not fit in Int8."},
        {decodeError<Field::Of<std::uint32_t>>(R"({"v":-1})"), K::dataCorrupted, "v",
         "Parsed JSON number <-1> does not fit in UInt32."},
        {decodeError<Field::Of<std::int64_t>>(R"({"v":true})"), K::typeMismatch, "v",
         "Expected to decode Int but found bool instead."},
        {decodeError<Field::Of<bool>>(R"({"v":1})"), K::typeMismatch, "v",
         "Expected to decode Bool but found number instead."},
        {decodeError<Field::Of<std::string>>(R"({"v":[]})"), K::typeMismatch, "v",
         "Expected to decode String but found an array instead."},
        {decodeError<Field::Of<float>>(R"({"v":1e300})"), K::dataCorrupted, "v",
         "Parsed JSON number <1e+300> does not fit in Float."},
        {decodeError<Field::Of<UUID>>(R"({"v":"E621E1F8C36C495A93FC0C247A3E6E5F"})"), K::dataCorrupted, "v",
         "Attempted to decode UUID from invalid UUID string."},
        {decodeError<Field::Of<Data>>(R"({"v":"AQI"})"), K::dataCorrupted, "v",
         "Encountered Data is not valid Base64."},
        {decodeError<Field::Of<Track>>(R"({"v":null})"), K::valueNotFound, "v",
         "Cannot get keyed decoding container -- found null value instead"},
        {decodeError<Field::Of<Track>>(R"({"v":"s"})"), K::typeMismatch, "v",
         "Expected to decode Dictionary<String, Any> but found a string instead."},
        {decodeError<Wrapper>(R"({"items":[{"language":"a"},{"language":5}]})"), K::typeMismatch,
         "items.Index 1.language", "Expected to decode String but found number instead."},
        {decodeError<Wrapper>(R"({"items":{}})"), K::typeMismatch, "items",
         "Expected to decode Array<Any> but found a dictionary instead."},
        {decodeError<Wrapper>(R"({"items":[{"language":"a"},{}]})"), K::keyNotFound, "items.Index 1",
         R"(No value associated with key CodingKeys(stringValue: "language", intValue: nil) ("language").)"},
        {decodeError<Pair>("[1]"), K::valueNotFound, "Index 1", "Unkeyed container is at end."},
        {decodeError<Pair>(R"({"a":1})"), K::typeMismatch, "",
         "Expected to decode Array<Any> but found a dictionary instead."},
        {decodeError<Item>(R"({"id":)"), K::dataCorrupted, "", "The given data was not valid JSON."},
        {decodeError<Item>(""), K::dataCorrupted, "", "The given data was not valid JSON."},
        {decodeError<Item>(std::string(100000, '[')), K::dataCorrupted, "", "The given data was not valid JSON."},
    };
    for (const auto& c : cases) {
        // Adds the expected description to any failure message, which identifies the case, since
        // the checks share the same lines.
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(codingPathText(c.error.codingPath()), c.path);
        EXPECT_EQ(c.error.debugDescription(), c.description);
    }
    // The index step carries its position as a number too.
    auto e = decodeError<Wrapper>(R"({"items":[{"language":1}]})");
    // The three steps are "items", index 0 and "language". ASSERT stops the test here if the path
    // is shorter, before it is indexed.
    ASSERT_EQ(e.codingPath().size(), 3u);
    EXPECT_EQ(e.codingPath()[1], CodingKey::index(0));
    EXPECT_EQ(e.typeName(), "String");
    // The full text is compared, so a change to the wording or layout of what() has to be repeated
    // here.
    EXPECT_EQ(std::string(e.what()),
              R"(typeMismatch(String, Context(codingPath: [CodingKeys(stringValue: "items", intValue: nil), )"
              R"(_JSONKey(stringValue: "Index 0", intValue: 0), CodingKeys(stringValue: "language", intValue: nil)], )"
              R"(debugDescription: "Expected to decode String but found number instead.", underlyingError: nil)))");
    EXPECT_EQ(e.localizedDescription(), "The data couldn’t be read because it isn’t in the correct format.");
    // An empty object has no "v", so the error is keyNotFound and key() names the missing key.
    EXPECT_EQ(decodeError<Field::Of<int>>("{}").key(), CodingKey::key("v"));
    EXPECT_EQ(decodeError<Field::Of<int>>("{}").localizedDescription(),
              "The data couldn’t be read because it is missing.");
    // The general message says nothing about the cause; the parser's own text has to survive as
    // the underlying error.
    EXPECT_FALSE(decodeError<Item>("{,}").underlyingError().empty());
}

TEST(JSONCoderTest, IntegerAcceptance) {
    JSONDecoder d;
    // What counts is the value, not the spelling: 1e2 is the whole number 100 and is accepted as
    // an integer.
    EXPECT_EQ(d.decode<std::int64_t>(std::string_view("1e2")), 100);
    EXPECT_EQ(d.decode<std::int64_t>(std::string_view("-0.0")), 0);
    // This is 2^64 - 1. Going through a double would round it to 2^64, which no longer fits, so
    // the digits have to be kept exactly.
    EXPECT_EQ(d.decode<std::uint64_t>(std::string_view("18446744073709551615")), 18446744073709551615ull);
    // The int16 range is -32768 to 32767: its lowest value is accepted, and 32768 on the next line
    // is one too many.
    EXPECT_EQ(d.decode<std::int16_t>(std::string_view("-32768")), -32768);
    EXPECT_THROW(d.decode<std::int16_t>(std::string_view("32768")), DecodingError);
    EXPECT_EQ(d.decode<double>(std::string_view("3")), 3.0);
    // A null element keeps its place as nullopt, so the later elements do not move up.
    EXPECT_EQ(d.decode<std::vector<std::optional<int>>>(std::string_view("[1,null,3]")),
              (std::vector<std::optional<int>>{1, std::nullopt, 3}));
}

TEST(JSONCoderTest, OptionalEncodeWritesNullButEncodeIfPresentLeavesOut) {
    struct T {
        std::optional<int> a, b;
        void encode(Encoder& e) const {
            auto c = e.container();
            // With both members empty, this call writes null while encodeIfPresent writes no key
            // at all. The "n" entry does not depend on a value and appears in both outputs.
            c.encode("a", a);
            c.encodeIfPresent("b", b);
            c.encodeNil("n");
        }
    };
    EXPECT_EQ(JSONEncoder().encodeToString(T{}), R"({"a":null,"n":null})");
    EXPECT_EQ(JSONEncoder().encodeToString(T{1, 2}), R"({"a":1,"b":2,"n":null})");
}

TEST(JSONCoderTest, KeyOrderIsWriteOrderAndARewrittenKeyKeepsItsPlace) {
    struct T {
        void encode(Encoder& e) const {
            auto c = e.container();
            c.encode("zeta", 1);
            c.encode("alpha", 2);
            c.encode("mid", 3);
            // Writes "zeta" a second time: the value changes from 1 to 4, but the key stays first
            // instead of moving to the end.
            c.encode("zeta", 4);
        }
    };
    EXPECT_EQ(JSONEncoder().encodeToString(T{}), R"({"zeta":4,"alpha":2,"mid":3})");
    JSONEncoder sorted;
    sorted.outputFormatting.sortedKeys = true;
    // Sorting is applied when the text is written and overrides the write order.
    EXPECT_EQ(sorted.encodeToString(T{}), R"({"alpha":2,"mid":3,"zeta":4})");
}

TEST(JSONCoderTest, DateStrategies) {
    Date d = Date::fromTimeIntervalSince1970(1714564800);  // 2024-05-01T12:00:00Z
    // Pairs each encoding strategy with its decoding counterpart and the text both must agree on.
    // The default counts from 2001, which is 978307200 seconds after 1970, so 1714564800 becomes
    // 736257600.
    struct Case {
        DateEncodingStrategy enc;
        DateDecodingStrategy dec;
        std::string text;
    } cases[] = {
        {DateEncodingStrategy::deferredToDate(), DateDecodingStrategy::deferredToDate(), "736257600"},
        {DateEncodingStrategy::secondsSince1970(), DateDecodingStrategy::secondsSince1970(), "1714564800"},
        {DateEncodingStrategy::millisecondsSince1970(), DateDecodingStrategy::millisecondsSince1970(), "1714564800000"},
        {DateEncodingStrategy::iso8601(), DateDecodingStrategy::iso8601(), R"("2024-05-01T12:00:00Z")"},
        {DateEncodingStrategy::formatted(
             [](const Date& x) { return std::to_string((long)x.timeIntervalSince1970()) + "s"; }),
         DateDecodingStrategy::formatted([](std::string_view s) -> std::optional<Date> {
             // Returning nullopt is how this formatter refuses text. Otherwise the final "s" is
             // cut off, so "1714564800s" is read as 1714564800.
             if (s.empty() || s.back() != 's') return std::nullopt;
             return Date::fromTimeIntervalSince1970(std::stod(std::string(s.substr(0, s.size() - 1))));
         }),
         R"("1714564800s")"},
        {DateEncodingStrategy::custom([](const Date& x, Encoder& e) {
             // A custom strategy receives the encoder itself, so it can write any shape; here the
             // date becomes an object rather than a single value.
             auto c = e.container();
             c.encode("t", x.timeIntervalSince1970());
         }),
         DateDecodingStrategy::custom(
             [](Decoder& dec) { return Date::fromTimeIntervalSince1970(dec.container().decode<double>("t")); }),
         R"({"t":1714564800})"},
    };
    for (const auto& c : cases) {
        JSONEncoder e;
        e.dateEncodingStrategy = c.enc;
        JSONDecoder dec;
        dec.dateDecodingStrategy = c.dec;
        // Encoding and decoding are each checked against the fixed text, so two matching mistakes
        // cannot cancel out as they could in a plain round trip.
        EXPECT_EQ(e.encodeToString(d), c.text);
        EXPECT_EQ(dec.decode<Date>(std::string_view(c.text)), d) << c.text;
    }

    JSONDecoder iso;
    iso.dateDecodingStrategy = DateDecodingStrategy::iso8601();
    // 14:30 at an offset of +02:30 is 12:00 UTC, the same instant as d.
    EXPECT_EQ(iso.decode<Date>(std::string_view(R"("2024-05-01T14:30:00+02:30")")), d);
    // The year 2000 is divisible by 400 and so is a leap year, which makes 29 February valid.
    EXPECT_EQ(iso.decode<Date>(std::string_view(R"("2000-02-29T00:00:00Z")")),
              Date::fromTimeIntervalSince1970(951782400));
    // One fault in each: a space instead of "T", no time zone, 29 February in a common year, a
    // fraction of a second, and month 13.
    for (const char* bad : {R"("2024-05-01 12:00:00Z")", R"("2024-05-01T12:00:00")", R"("2023-02-29T00:00:00Z")",
                            R"("2024-05-01T12:00:00.5Z")", R"("2024-13-01T12:00:00Z")"}) {
        try {
            iso.decode<Date>(std::string_view(bad));
            ADD_FAILURE() << bad;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(e.debugDescription(), "Expected date string to be ISO8601-formatted.");
        }
    }
    JSONEncoder isoEnc;
    isoEnc.dateEncodingStrategy = DateEncodingStrategy::iso8601();
    // The half second is dropped towards the earlier second: -1.5 becomes -2, which is 23:59:58.
    // Cutting towards zero would give 23:59:59.
    EXPECT_EQ(isoEnc.encodeToString(Date::fromTimeIntervalSince1970(-1.5)), R"("1969-12-31T23:59:58Z")");
}

TEST(JSONCoderTest, DataStrategies) {
    Data bytes{1, 2, 3, 250};
    // The first three bytes form the group "AQID"; the single byte 250 left over gives "+g" and
    // two padding characters.
    EXPECT_EQ(JSONEncoder().encodeToString(bytes), R"("AQID+g==")");
    EXPECT_EQ(JSONDecoder().decode<Data>(std::string_view(R"("AQID+g==")")), bytes);
    JSONEncoder e;
    e.dataEncodingStrategy = DataEncodingStrategy::deferredToData();
    EXPECT_EQ(e.encodeToString(bytes), "[1,2,3,250]");
    JSONDecoder d;
    d.dataDecodingStrategy = DataDecodingStrategy::deferredToData();
    EXPECT_EQ(d.decode<Data>(std::string_view("[1,2,3,250]")), bytes);
    // Each number has to fit in one byte, so 256 is refused instead of wrapping to 0.
    EXPECT_THROW(d.decode<Data>(std::string_view("[256]")), DecodingError);
}

TEST(JSONCoderTest, NonConformingFloats) {
    try {
        // The NaN is the second element, so the error path is "Index 1"; the valid 1 before it
        // does not save the encoding.
        JSONEncoder().encodeToString(std::vector<double>{1, NAN});
        FAIL();
    } catch (const EncodingError& e) {
        EXPECT_EQ(codingPathText(e.codingPath()), "Index 1");
        EXPECT_NE(e.debugDescription().find("Unable to encode Double.nan directly in JSON."), std::string::npos);
    }
    JSONEncoder e;
    // The strings are given in the order positive infinity, negative infinity, NaN, and the
    // decoder below needs the same three to read them back.
    e.nonConformingFloatEncodingStrategy = NonConformingFloatStrategy::convert("+Inf", "-Inf", "NaN");
    EXPECT_EQ(e.encodeToString(std::vector<double>{INFINITY, -INFINITY, NAN}), R"(["+Inf","-Inf","NaN"])");
    JSONDecoder d;
    d.nonConformingFloatDecodingStrategy = NonConformingFloatStrategy::convert("+Inf", "-Inf", "NaN");
    // The ordinary 1.5 shows that numbers are still accepted when the replacement strings are
    // turned on.
    auto v = d.decode<std::vector<double>>(std::string_view(R"(["+Inf","-Inf","NaN",1.5])"));
    EXPECT_EQ(v[0], INFINITY);
    EXPECT_EQ(v[1], -INFINITY);
    // NaN is not equal to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(v[2]));
    // Without the strategy, "NaN" is just a string and cannot be read as a double.
    EXPECT_THROW(JSONDecoder().decode<double>(std::string_view(R"("NaN")")), DecodingError);
    // Floats are written with the digits a float needs. Widened to double first, 0.1f would come
    // out as 0.10000000149011612.
    EXPECT_EQ(JSONEncoder().encodeToString(std::vector<float>{0.1f, 2.0f}), "[0.1,2]");
}

TEST(JSONCoderTest, SnakeCaseKeyConversion) {
    struct Case {
        const char* camel;
        const char* snake;
    } toSnake[] = {{"oneTwoThree", "one_two_three"},
                   {"myURLProperty", "my_url_property"},
                   {"id", "id"},
                   {"already_snake", "already_snake"},
                   {"lastUpdatedAt", "last_updated_at"}};
    // A run of capitals counts as one word, except that its last capital starts the next:
    // "myURLProperty" splits into my, URL and Property.
    for (const auto& c : toSnake) EXPECT_EQ(convertToSnakeCase(c.camel), c.snake) << c.camel;
    struct Back {
        const char* snake;
        const char* camel;
    } fromSnake[] = {{"snake_case_keys", "snakeCaseKeys"},
                     {"_leading_under", "_leadingUnder"},
                     {"trailing_", "trailing_"},
                     {"stream_id", "streamId"},
                     {"plain", "plain"},
                     {"XTREAM_CODES", "xtreamCodes"},
                     {"a__b", "aB"},
                     {"___", "___"},
                     {"camelCase", "camelCase"}};
    // Underscores at either end are kept, and those between words are dropped even when doubled,
    // so "a__b" gives "aB". Words are lowered before joining, as "XTREAM_CODES" shows, but a key
    // without underscores is left alone, so "camelCase" keeps its capital.
    for (const auto& c : fromSnake) EXPECT_EQ(convertFromSnakeCase(c.snake), c.camel) << c.snake;

    struct T {
        std::int64_t streamId;
        std::map<std::string, int> extra;
        void encode(Encoder& e) const {
            auto c = e.container();
            c.encode("streamId", streamId);
            c.encode("extra", extra);
        }
        static T decode(Decoder& d) {
            auto c = d.container();
            // The container lists keys after conversion and in document order: "stream_id" is
            // already seen as "streamId", and "extra" has not been sorted ahead of it.
            EXPECT_EQ(c.allKeys(), (std::vector<std::string>{"streamId", "extra"}));
            return T{c.decode<std::int64_t>("streamId"), c.decode<std::map<std::string, int>>("extra")};
        }
    };
    JSONEncoder e;
    e.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
    // Dictionary keys are data, not names: they stay as they are.
    EXPECT_EQ(e.encodeToString(T{5, {{"keepMe", 1}}}), R"({"stream_id":5,"extra":{"keepMe":1}})");
    JSONDecoder d;
    d.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    // The same rule applies when reading: "stream_id" is a field name and is converted, while
    // "keep_me" is a map key and stays.
    T t = d.decode<T>(std::string_view(R"({"stream_id":5,"extra":{"keep_me":1}})"));
    EXPECT_EQ(t.streamId, 5);
    EXPECT_EQ(t.extra, (std::map<std::string, int>{{"keep_me", 1}}));
}

TEST(JSONCoderTest, CollectionsAndIntegerKeyedMaps) {
    std::map<int, std::string> byNumber{{2, "b"}, {10, "j"}};
    // Integer keys are written as strings but keep the map's numeric order, 2 before 10. Sorted as
    // text, "10" would come first.
    EXPECT_EQ(JSONEncoder().encodeToString(byNumber), R"({"2":"b","10":"j"})");
    EXPECT_EQ((JSONDecoder().decode<std::map<int, std::string>>(std::string_view(R"({"2":"b","10":"j"})"))), byNumber);
    // "x" cannot be turned into an int, and the path names the offending key itself.
    auto e = decodeError<std::map<int, std::string>>(R"({"x":"b"})");
    EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(codingPathText(e.codingPath()), "x");
    // The repeated "b" is merged by the set and is not an error.
    EXPECT_EQ((JSONDecoder().decode<std::set<std::string>>(std::string_view(R"(["b","a","b"])"))),
              (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(
        (JSONDecoder().decode<std::unordered_map<std::string, std::vector<int>>>(std::string_view(R"({"k":[1,2]})")))
            .at("k"),
        (std::vector<int>{1, 2}));
}

TEST(JSONCoderTest, LenientReaderSeesTheRawValueAndCanFallBack) {
    // A number sent either as a number or as a decimal string.
    struct Lenient {
        std::optional<std::int64_t> n;
        static Lenient decode(Decoder& d) {
            auto c = d.container();
            // find gives the stored value without converting it, so its kind can be tested first.
            // The string "12" is parsed by hand to 12; numbers and other kinds go on to the normal
            // decode below.
            if (auto v = c.find("n"); v && v->isString()) return {std::stoll(*v->stringValue())};
            try {
                return {c.decodeIfPresent<std::int64_t>("n")};
            } catch (const DecodingError&) {
                // The array [1] ends up here: its type error is swallowed and the field is left
                // empty, so the rest of the document could still be read.
                return {std::nullopt};
            }
        }
    };
    JSONDecoder d;
    EXPECT_EQ(d.decode<Lenient>(std::string_view(R"({"n":"12"})")).n, 12);
    EXPECT_EQ(d.decode<Lenient>(std::string_view(R"({"n":13})")).n, 13);
    EXPECT_EQ(d.decode<Lenient>(std::string_view(R"({"n":[1]})")).n, std::nullopt);
    // Decoding to JSONValue gives the same tree as parsing the text directly, nested null
    // included.
    EXPECT_EQ(d.decode<JSONValue>(std::string_view(R"({"a":[1,{"b":null}]})")),
              JSONValue::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(JSONCoderTest, UserInfoAndNothingEncoded) {
    struct Empty {
        void encode(Encoder&) const {}
    };
    // Empty never asks for a container, so at the top level there is no value to write and
    // encoding throws.
    EXPECT_THROW(JSONEncoder().encodeToString(Empty{}), EncodingError);
    // Nested, a value that writes nothing becomes an empty object.
    EXPECT_EQ(JSONEncoder().encodeToString(std::vector<Empty>{Empty{}}), "[{}]");

    struct Reads {
        int version;
        // at throws if "version" is missing, and any_cast needs the stored type to be exactly int.
        static Reads decode(Decoder& d) { return {std::any_cast<int>(d.userInfo().at("version"))}; }
    };
    JSONDecoder dec;
    // The literal 3 is stored as an int, which matches the cast above; a long would make it throw.
    dec.userInfo["version"] = 3;
    EXPECT_EQ(dec.decode<Reads>(std::string_view("{}")).version, 3);
}

enum class Quality { hd, uhd };
// Whatever is not hd is written as "4K", so a new enumerator needs its own case here and in
// qualityFromRaw.
constexpr std::string_view toRaw(Quality q) { return q == Quality::hd ? "HD" : "4K"; }
// The inverse of toRaw; the two must use the same strings or a written value will not read back.
// Matching is exact, so "hd" gives nullopt.
std::optional<Quality> qualityFromRaw(std::string_view s) {
    if (s == "HD") return Quality::hd;
    if (s == "4K") return Quality::uhd;
    return std::nullopt;
}

}  // namespace

// A specialization has to be declared in the namespace of its template, so the unnamed one is
// closed above and reopened below. It also has to come before the first use that needs it.
template <>
struct CodingTraits<Quality> {
    static void encode(Quality q, Encoder& e) { encodeRawValue(e, q, toRaw); }
    // The last argument is the type name that appears in the error message; it does not have to
    // match the C++ name.
    static Quality decode(Decoder& d) { return decodeRawValue<Quality>(d, qualityFromRaw, "StreamQuality"); }
};

namespace {
TEST(JSONCoderTest, RawValueEnumerations) {
    EXPECT_EQ(JSONEncoder().encodeToString(std::vector<Quality>{Quality::uhd, Quality::hd}), R"(["4K","HD"])");
    // "8K" has no enumerator: qualityFromRaw returns nullopt, which surfaces as corrupted data at
    // the second element while "HD" before it is accepted.
    auto e = decodeError<std::vector<Quality>>(R"(["HD","8K"])");
    EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(codingPathText(e.codingPath()), "Index 1");
    EXPECT_EQ(e.debugDescription(), "Cannot initialize StreamQuality from invalid String value 8K");
}
}  // namespace

}  // namespace foundation
