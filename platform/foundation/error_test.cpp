/*
 * Checks the messages, codes, user info and cause chains of platform errors. Errors are built
 * directly or through the URL, POSIX and file factories and then read back through the public
 * accessors, also after being thrown and caught as std::exception. The expected sentences are
 * written out in full, so a change to a text has to be made here as well.
 */
#include "platform/foundation/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/foundation/file_locations.h"
#include "platform/foundation/url.h"

using foundation::Error;
using foundation::URLError;

TEST(Error, DescriptionFallsBackToDomainAndCode) {
    Error plain("com.pellmark.Test", 42);
    EXPECT_EQ(plain.localizedDescription(), "The operation couldn\u2019t be completed. (com.pellmark.Test error 42.)");
    // what() returns text stored at construction, while localizedDescription() works it out on
    // each call; the two must not drift apart.
    EXPECT_STREQ(plain.what(), plain.localizedDescription().c_str());

    Error described("D", 1, {{Error::localizedDescriptionKey, "Something broke."}});
    EXPECT_EQ(described.localizedDescription(), "Something broke.");
    EXPECT_STREQ(described.what(), "Something broke.");
}

TEST(Error, URLErrorsCarryCodeTextAndFailingURL) {
    struct Case {
        // The number is written out beside the constant, so that changing a constant by mistake
        // fails the test instead of changing both sides together.
        int code, value;
        const char* text;
    } cases[] = {
        {URLError::cancelled, -999, "cancelled"},
        {URLError::timedOut, -1001, "The request timed out."},
        {URLError::cannotFindHost, -1003, "A server with the specified hostname could not be found."},
        {URLError::cannotConnectToHost, -1004, "Could not connect to the server."},
        {URLError::networkConnectionLost, -1005, "The network connection was lost."},
        {URLError::notConnectedToInternet, -1009, "The Internet connection appears to be offline."},
        {URLError::badServerResponse, -1011, "The server returned a bad response."},
        {URLError::dataLengthExceedsMaximum, -1103, "resource exceeds maximum size"},
        {URLError::secureConnectionFailed, -1200,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {URLError::cannotWriteToFile, -3003, "Cannot write file"},
    };
    auto url = foundation::URL::fromString("http://127.0.0.1:9/x.m3u");
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.value);
        Error e = foundation::makeURLError(c.code, url);
        EXPECT_EQ(e.domain(), "NSURLErrorDomain");
        EXPECT_EQ(e.code(), c.value);
        EXPECT_EQ(e.localizedDescription(), c.text);
        // The failing URL has to come back exactly as it was parsed, port and path included.
        // Nothing connects to it.
        EXPECT_EQ(e.failingURLString(), "http://127.0.0.1:9/x.m3u");
        EXPECT_TRUE(foundation::isURLError(e, c.value));
        // The domain still matches here, so this shows that the code is compared too.
        EXPECT_FALSE(foundation::isURLError(e, c.value - 1));
    }
    // Without a URL the key is absent, so the optional is empty rather than an empty string.
    EXPECT_FALSE(foundation::makeURLError(URLError::timedOut).failingURLString());
    EXPECT_EQ(foundation::makeURLError(-123456).localizedDescription(),
              "The operation couldn\u2019t be completed. (NSURLErrorDomain error -123456.)");
    // An exception that is not an Error must give false, not a failed cast.
    EXPECT_FALSE(foundation::isURLError(std::runtime_error("x"), URLError::timedOut));
}

TEST(Error, UnderlyingChainIsKeptAndSearched) {
    // Builds three levels, from the refused connection at the root through the URL error to an
    // error of another domain on top. Shared pointers let the test keep hold of the middle one and
    // compare it later.
    auto root = std::make_shared<const Error>(foundation::makePOSIXError(ECONNREFUSED));
    auto mid =
        std::make_shared<const Error>(foundation::makeURLError(URLError::cannotConnectToHost, std::nullopt, root));
    Error top("com.pellmark.Orvane.Playlist", 3, {}, mid);
    ASSERT_TRUE(top.underlyingError());
    EXPECT_EQ(top.underlyingError()->code(), URLError::cannotConnectToHost);
    EXPECT_EQ(top.underlyingError()->underlyingError()->domain(), "NSPOSIXErrorDomain");
    // The root is two steps down, so this fails if the search stops at the direct cause.
    EXPECT_TRUE(top.chainContains("NSPOSIXErrorDomain", ECONNREFUSED));
    EXPECT_TRUE(top.chainContains("NSURLErrorDomain", URLError::cannotConnectToHost));
    // Right domain but wrong code: both must match in the same error.
    EXPECT_FALSE(top.chainContains("NSURLErrorDomain", URLError::timedOut));
    try {
        // Throwing copies the error. The copy shares the cause rather than cloning it, which is
        // why the pointer comparison with `mid` holds.
        throw top;
    } catch (const std::exception& e) {
        auto* err = dynamic_cast<const Error*>(&e);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->underlyingError(), mid);
    }
}

TEST(Error, FileErrorsFromErrno) {
    foundation::TemporaryDirectory tmp;
    auto missing = tmp.path() / "nope.json";
    std::ifstream in(missing);
    // Saved before anything else runs, since later library calls may change errno. The assertion
    // below makes sure that the failed open really reported ENOENT before the mapping is tested.
    int err = errno;
    ASSERT_EQ(err, ENOENT);
    Error e = foundation::makeFileError(err, missing.string(), false);
    EXPECT_EQ(e.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(e.code(), foundation::CocoaError::fileReadNoSuchFile);
    EXPECT_EQ(e.localizedDescription(),
              "The file \u201cnope.json\u201d couldn\u2019t be opened because there is no such file.");
    // The message names just the file, while the user info keeps the whole path.
    EXPECT_EQ(e.userInfoValue(Error::filePathKey), missing.string());
    ASSERT_TRUE(e.underlyingError());
    EXPECT_EQ(e.underlyingError()->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(e.underlyingError()->code(), ENOENT);
    EXPECT_EQ(e.underlyingError()->localizedDescription(), "No such file or directory");

    EXPECT_EQ(foundation::makeFileError(ENOSPC, "/x/y", true).code(), foundation::CocoaError::fileWriteOutOfSpace);
    // The same errno gives 513 when writing and 257 when reading, so the direction flag has to be
    // passed correctly.
    EXPECT_EQ(foundation::makeFileError(EACCES, "/x/y", true).code(), foundation::CocoaError::fileWriteNoPermission);
    EXPECT_EQ(foundation::makeFileError(EACCES, "/x/y", false).code(), foundation::CocoaError::fileReadNoPermission);
}
