/*
 * Checks the settings store through its public calls and through the JSON files it leaves on disk.
 * The store's state is shared by the whole process, so a common fixture gives the tests a
 * temporary file root and resets that state around them. The recurring pattern is to set values,
 * drop the memory copy with resetForTesting(), and read again, which proves that the data came
 * from the file. Fault hooks stand in for a crash during a write or a suite that will not open,
 * and the last test writes from several threads.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/notification_center.h"

namespace foundation {
namespace {

// Binary mode keeps the bytes as they are on disk, so two reads can be compared exactly.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the folder first, because the store may not have written anything yet. The stream is a
// temporary, so it is flushed and closed when the statement ends and the store then sees the full
// text.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Loaded domains, registered defaults and hooks outlive a single test, so they are cleared here.
// TearDown runs before the members are destroyed, so the store forgets its domains while the
// temporary root is still in place.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::resetForTesting(); }
    void TearDown() override {
        UserDefaults::setOpenFaultHook(nullptr);
        UserDefaults::setWriteFaultHook(nullptr);
        UserDefaults::resetForTesting();
    }
    // Must stay declared before root_, whose initialiser calls dir_.path(). Destruction runs in
    // reverse, so the root is released before the directory.
    TemporaryDirectory dir_;
    ScopedFileRoot root_{dir_.path()};
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAReloadFromDisk) {
    auto& d = UserDefaults::standard();
    d.set("flag", true);
    d.set("count", 42);
    d.set("ratio", 2.0);  // an integral Double stays a Double
    d.set("half", 0.5);
    d.set("name", "Orvane / \xC3\xA9");
    d.set("blob", Data{0, 1, 254, 255});
    d.set("when", Date::fromTimeIntervalSinceReferenceDate(757382400.5));
    d.set("list", DefaultsValue::Array{DefaultsValue("a"), DefaultsValue(1), DefaultsValue(false)});
    // A caller's own dictionary may use the key that the file format uses as a tag for bytes. It
    // has to come back as a dictionary holding a string, not as Data.
    d.set("tagLike", DefaultsValue::Dictionary{{"$data", DefaultsValue("not base64")}});
    d.set("nested", DefaultsValue::Dictionary{{"inner", DefaultsValue::Dictionary{{"x", DefaultsValue(1.25)}}}});
    // JSON has no number for infinity, so this value needs a special form in the file to survive.
    d.set("inf", std::numeric_limits<double>::infinity());
    auto before = d.dictionaryRepresentation();

    UserDefaults::resetForTesting();  // forget the memory copy: everything below comes from the file
    auto after = UserDefaults::standard().dictionaryRepresentation();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(after.at("flag").isBool());
    EXPECT_TRUE(after.at("count").isInteger());
    EXPECT_TRUE(after.at("ratio").isDouble());
    // d was obtained before the reset and is still used here, so resetting must leave the standard
    // object itself valid.
    EXPECT_EQ(d.data("blob"), (Data{0, 1, 254, 255}));
    EXPECT_EQ(d.date("when"), Date::fromTimeIntervalSinceReferenceDate(757382400.5));
    EXPECT_TRUE(d.dictionary("tagLike")->at("$data").isString());
    EXPECT_TRUE(std::isinf(d.doubleValue("inf")));
    const auto file = UserDefaults::fileForDomain("com.pellmark.Orvane");
    EXPECT_EQ(file.filename(), "com.pellmark.Orvane.json");
    EXPECT_EQ(file.parent_path().filename(), "defaults");
    // rfind with position 0 can match only at the start, so a result of 0 means the path begins
    // with the temporary directory.
    EXPECT_EQ(file.string().rfind(dir_.path().string(), 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Types JSON cannot tell apart are tagged in the file.
    JSONValue doc = JSONValue::parse(readFile(file));
    // Written plainly, 2.0 could be read back as the integer 2, hence the tag. 0.5 has a fraction
    // and needs none.
    EXPECT_EQ(doc["ratio"], JSONValue::object({{"$double", 2}}));
    EXPECT_EQ(doc["half"], JSONValue(0.5));
    EXPECT_EQ(doc["blob"], JSONValue::object({{"$data", "AAH+/w=="}}));
    EXPECT_EQ(doc["flag"], JSONValue(true));
}

TEST_F(UserDefaultsTest, ReadsAFileWrittenByHand) {
    writeFile(UserDefaults::fileForDomain(UserDefaults::standardDomain), R"({
  "IPTVConfiguration" : "{\"a\":1}",
  "OrvaneVerboseLogging" : true,
  "ChangelogLastSeenVersion" : "2.1",
  "count" : "12",
  "n" : 7,
  "x" : 2.75,
  "tokens" : ["a", "b"],
  "mixed" : ["a", 1],
  "ignored" : null,
  "stamp" : {"$date" : 0}
})");
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.string("IPTVConfiguration"), R"({"a":1})");
    EXPECT_TRUE(d.boolValue("OrvaneVerboseLogging"));
    EXPECT_EQ(d.integer("count"), 12);
    EXPECT_EQ(d.string("n"), "7");
    EXPECT_EQ(d.doubleValue("x"), 2.75);
    EXPECT_EQ(d.integer("x"), 2);
    EXPECT_EQ(d.stringArray("tokens"), (std::vector<std::string>{"a", "b"}));
    // One element that is not a string makes the whole result absent; "a" is not returned alone.
    EXPECT_FALSE(d.stringArray("mixed"));
    // A JSON null in the file counts as a missing key.
    EXPECT_FALSE(d.object("ignored"));
    EXPECT_EQ(d.date("stamp"), Date());
    EXPECT_FALSE(d.object("missing"));
    EXPECT_EQ(d.integer("missing"), 0);
}

TEST_F(UserDefaultsTest, ConversionsBetweenTypes) {
    auto& d = UserDefaults::standard();
    // One stored value with the result expected from each of the four readers; an empty text means
    // there is no string form. The string "0.5" shows how they differ: integer stops at the point
    // and gives 0, doubleValue gives 0.5, and boolValue skips the zero, meets the point and gives
    // false.
    struct Case {
        DefaultsValue value;
        std::int64_t integer;
        double real;
        bool flag;
        std::optional<std::string> text;
    } cases[] = {
        {DefaultsValue("12"), 12, 12.0, true, "12"},
        {DefaultsValue("  -7 apples"), -7, -7.0, true, "  -7 apples"},
        {DefaultsValue("abc"), 0, 0.0, false, "abc"},
        {DefaultsValue("YES"), 0, 0.0, true, "YES"},
        {DefaultsValue("true"), 0, 0.0, true, "true"},
        {DefaultsValue("no"), 0, 0.0, false, "no"},
        {DefaultsValue("0.5"), 0, 0.5, false, "0.5"},
        {DefaultsValue("99999999999999999999"), 9223372036854775807LL, 1e20, true, "99999999999999999999"},
        {DefaultsValue(true), 1, 1.0, true, "1"},
        {DefaultsValue(3.9), 3, 3.9, true, "3.9"},
        {DefaultsValue(-3.9), -3, -3.9, true, "-3.9"},
        {DefaultsValue(0), 0, 0.0, false, "0"},
        {DefaultsValue(Data{1}), 0, 0.0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        d.set("k", c.value);
        SCOPED_TRACE(c.text.value_or("data"));
        EXPECT_EQ(d.integer("k"), c.integer);
        EXPECT_EQ(d.doubleValue("k"), c.real);
        EXPECT_EQ(d.boolValue("k"), c.flag);
        EXPECT_EQ(d.string("k"), c.text);
    }
}

TEST_F(UserDefaultsTest, CrashMidWriteKeepsTheOldFileWhole) {
    auto& d = UserDefaults::standard();
    d.set("playerEngine", "vlc");
    const auto file = UserDefaults::fileForDomain(UserDefaults::standardDomain);
    // Snapshot of the last complete file, compared byte for byte after the interrupted write.
    const std::string good = readFile(file);

    UserDefaults::setWriteFaultHook([](std::string_view) -> std::optional<std::size_t> { return 10; });
    d.set("playerEngine", "native");
    EXPECT_EQ(d.string("playerEngine"), "native");  // in memory
    // The hook is still installed, so a retry made by this call fails as well.
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(readFile(file), good);
    bool partialTempLeft = false;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) partialTempLeft = true;
    EXPECT_TRUE(partialTempLeft);

    // The "next launch": the old value, and the leftover is swept.
    UserDefaults::setWriteFaultHook(nullptr);
    // Drops "native", which was held only in memory, so the next read has to load the file.
    UserDefaults::resetForTesting();
    EXPECT_EQ(UserDefaults::standard().string("playerEngine"), "vlc");
    // This scan must follow the read above, since loading the domain is what clears the leftover.
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
}

TEST_F(UserDefaultsTest, SynchronizeRetriesAFailedWrite) {
    auto& d = UserDefaults::standard();
    UserDefaults::setWriteFaultHook([](std::string_view) -> std::optional<std::size_t> { return 0; });
    d.set("a", 1);
    EXPECT_FALSE(d.synchronize());
    UserDefaults::setWriteFaultHook(nullptr);
    // Nothing has been set since the failure, so success here means the pending value itself was
    // written. The reset and read below confirm it.
    EXPECT_TRUE(d.synchronize());
    UserDefaults::resetForTesting();
    EXPECT_EQ(UserDefaults::standard().integer("a"), 1);
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAndTheDomainStartsEmpty) {
    const auto file = UserDefaults::fileForDomain(UserDefaults::standardDomain);
    writeFile(file, "{\"a\": 1,, garbage");
    // Capture has to start before the first access, because the file is read, and the message
    // logged, only then.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UserDefaults::standard().object("a"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("could not read"), std::string::npos);
    auto aside = file;
    aside += ".corrupt";
    EXPECT_EQ(readFile(aside), "{\"a\": 1,, garbage");
    // The next change writes a fresh, valid file at the original path.
    UserDefaults::standard().set("b", 2);
    EXPECT_TRUE(JSONValue::parse(readFile(file)).isObject());
}

TEST_F(UserDefaultsTest, SuitesAreSeparateAndShareStoragePerName) {
    auto p1 = UserDefaults::suite("com.pellmark.Orvane.profile.A");
    auto p2 = UserDefaults::suite("com.pellmark.Orvane.profile.B");
    ASSERT_TRUE(p1 && p2);
    p1->set("theme", "dark");
    EXPECT_FALSE(p2->object("theme"));
    EXPECT_FALSE(UserDefaults::standard().object("theme"));
    // A second object for the same name sees the value set through p1.
    EXPECT_EQ(UserDefaults::suite("com.pellmark.Orvane.profile.A")->string("theme"), "dark");
    EXPECT_TRUE(std::filesystem::exists(UserDefaults::fileForDomain("com.pellmark.Orvane.profile.A")));

    EXPECT_FALSE(UserDefaults::suite(""));
    EXPECT_FALSE(UserDefaults::suite(UserDefaults::standardDomain));
    EXPECT_FALSE(UserDefaults::suite("NSGlobalDomain"));
    // The suite name becomes part of a file name, so one that would climb out of the folder is
    // refused.
    EXPECT_FALSE(UserDefaults::suite("../escape"));
}

TEST_F(UserDefaultsTest, OpenFaultHookRefusesNamedSuites) {
    UserDefaults::setOpenFaultHook(
        [](std::string_view name) { return name.find("profile.") != std::string_view::npos; });
    EXPECT_FALSE(UserDefaults::suite("com.pellmark.Orvane.profile.X"));
    EXPECT_TRUE(UserDefaults::suite("com.pellmark.Orvane.other"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksOnly) {
    UserDefaults::registerDefaults({{"volume", DefaultsValue(0.8)}, {"name", DefaultsValue("x")}});
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.doubleValue("volume"), 0.8);
    d.set("volume", 0.3);
    EXPECT_EQ(d.doubleValue("volume"), 0.3);
    // Removing the domain's own 0.3 uncovers the registered 0.8 again.
    d.removeObject("volume");
    EXPECT_EQ(d.doubleValue("volume"), 0.8);
    EXPECT_EQ(d.dictionaryRepresentation().at("name"), DefaultsValue("x"));
    EXPECT_EQ(UserDefaults::suite("s")->string("name"), "x");  // registration covers every domain
    // The set and the removal above both rewrote the file, yet the registered key must not have
    // leaked into it.
    EXPECT_EQ(readFile(UserDefaults::fileForDomain(UserDefaults::standardDomain)).find("name"), std::string::npos);
}

TEST_F(UserDefaultsTest, ChangesPostTheDidChangeNotification) {
    auto& d = UserDefaults::standard();
    // Holds sender addresses, so the final check covers the number of posts and the identity of
    // the object. It runs straight after the calls, so posts must arrive before set() returns.
    std::vector<const void*> senders;
    auto token = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification, [&](const Notification& n) { senders.push_back(n.object); });
    d.set("a", 1);
    // An empty optional selects the template overload, which forwards to removeObject().
    d.set("a", std::optional<DefaultsValue>());  // removal
    d.removeObject("a");                         // nothing to remove: no change, no post
    EXPECT_EQ(senders, (std::vector<const void*>{&d, &d}));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    auto& d = UserDefaults::standard();
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run; d can be a reference
    // because the threads are joined before it goes away.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) d.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& t : threads) t.join();
    UserDefaults::resetForTesting();
    // Four threads with 25 distinct keys each, k0_0 to k3_24, make 100. A write that overwrote
    // another thread's change would lower the count.
    EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(UserDefaults::standard().integer("k3_24"), 24);
}

}  // namespace
}  // namespace foundation
