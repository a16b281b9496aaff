/*
 * Sends URLSession requests to a local HTTPS server with a self-signed certificate and checks what
 * may let such a connection through: nothing by default, a flag on the request, or the delegate's
 * answer to a challenge. The certificates and keys are made once for the suite in a shared
 * temporary directory, and each test starts its own server from them. Outcomes are read from the
 * fetch result, the challenges the delegate recorded and the server's request count, which tells
 * whether a request got past the TLS stage.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/testing/url_session_test_support.h"
#include "platform/network/url_session.h"

namespace {

using foundation::Data;
using foundation::URLError;
using network::URLRequest;
using network::URLSession;
using network::URLSessionAuthChallengeDisposition;
using network::URLSessionConfiguration;
using network::testing::fetch;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using network::testing::RecordingDelegate;

// Binary mode and stream-buffer iterators keep every byte, as the DER comparison needs. A file
// that cannot be opened gives an empty string, not an exception.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An HTTPS server with a self-signed certificate for 127.0.0.1 made by the openssl tool.
class TLSTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new foundation::TemporaryDirectory();
        auto d = dir->path().string();
        // The cd lets the commands use bare file names. The second pair repeats the subject and IP
        // address of the first, so only the key and the certificate itself tell the two servers
        // apart.
        std::string command = "cd '" + d +
                              "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                              "-keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 && "
                              "openssl x509 -in cert.pem -outform DER -out cert.der && "
                              "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                              "-keyout other-key.pem -out other-cert.pem -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        // The commands are joined by &&, so a failure in any step gives a nonzero status. Their
        // output is discarded, which leaves this status as the only sign of trouble.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // A fresh server for each test keeps request counts, added routes and a swapped identity from
    // carrying over into the next one.
    void SetUp() override {
        HTTPTestServer::Options options;
        options.tls =
            HTTPTestServer::TLSIdentity{(dir->path() / "cert.pem").string(), (dir->path() / "key.pem").string()};
        server = std::make_unique<HTTPTestServer>(options);
        server->setResponse("/secure", HTTPTestResponse::text("secret"));
    }

    // Static because the suite-level hooks run without a fixture object; owned by them from setup
    // to teardown.
    static foundation::TemporaryDirectory* dir;
    std::unique_ptr<HTTPTestServer> server;
};
foundation::TemporaryDirectory* TLSTest::dir = nullptr;

TEST_F(TLSTest, UntrustedCertificateFailsWithoutADelegate) {
    URLSession session;
    auto r = fetch(session, URLRequest(server->url("/secure")));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code(), URLError::serverCertificateUntrusted) << r.error->what();
    EXPECT_EQ(r.error->failingURLString(), server->url("/secure").absoluteString());
    // The handshake fails before any HTTP is sent, so the server has counted nothing.
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(TLSTest, InsecureRequestAcceptsAnyCertificate) {
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);
    URLRequest request(server->url("/secure"));
    request.allowsInsecureTLS = true;
    auto r = fetch(session, request);
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.body(), "secret");
    // This delegate would have accepted the chain too, so the body alone proves little. The empty
    // list shows that the flag let the request through without asking.
    EXPECT_TRUE(delegate->challenges.empty());
}

TEST_F(TLSTest, DelegateThatAcceptsTheChainGetsTheResponse) {
    server->setResponse("/hop", HTTPTestResponse::redirect("/secure"));
    auto delegate = std::make_shared<RecordingDelegate>();  // accepts any chain
    URLSession session(URLSessionConfiguration{}, delegate);
    auto r = fetch(session, URLRequest(server->url("/hop")));
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.body(), "secret");
    // Asked once for the origin, not again for the redirect to the same origin.
    ASSERT_EQ(delegate->challenges.size(), 1u);
    const auto& space = delegate->challenges[0].protectionSpace;
    EXPECT_EQ(space.host, "127.0.0.1");
    EXPECT_EQ(space.port, server->port());
    EXPECT_EQ(space.authenticationMethod, network::URLProtectionSpace::authenticationMethodServerTrust);
    ASSERT_TRUE(space.serverTrust);
    auto der = space.serverTrust->certificateChainDER();
    // A self-signed certificate is its own issuer, so the chain is that one certificate, byte for
    // byte the cert.der made in the suite setup.
    ASSERT_EQ(der.size(), 1u);
    EXPECT_EQ(der[0].toString(), readFile(dir->path() / "cert.der"));
    // The failed evaluation stays visible to the delegate even though its answer overrides it.
    EXPECT_FALSE(space.serverTrust->evaluationError.empty());
}

TEST_F(TLSTest, AnApprovalHoldsOnlyForTheCertificateThatWasApproved) {
    // Between the approval and the real request another server (another key) takes the address.
    struct Impostor : RecordingDelegate {
        // Not owned. It hides the fixture's member of the same name and points to that server,
        // which outlives the test body.
        HTTPTestServer* server = nullptr;
        HTTPTestServer::TLSIdentity other;
        void didReceiveChallenge(const network::URLAuthenticationChallenge& challenge,
                                 ChallengeCompletion completion) override {
            // The swap must come before the base class answers, because completing the challenge
            // lets the request go ahead and it could still meet the approved certificate.
            server->setTLSIdentity(other);
            RecordingDelegate::didReceiveChallenge(challenge, std::move(completion));
        }
    };
    auto delegate = std::make_shared<Impostor>();
    delegate->server = server.get();
    delegate->other = {(dir->path() / "other-cert.pem").string(), (dir->path() / "other-key.pem").string()};
    URLSession session(URLSessionConfiguration{}, delegate);
    URLRequest request(server->url("/secure"));
    request.setValue("Bearer for-the-approved-server", "Authorization");
    auto r = fetch(session, request);
    EXPECT_EQ(r.errorCode(), URLError::serverCertificateUntrusted) << (r.error ? r.error->what() : "no error");
    EXPECT_EQ(server->requestCount(), 0u);  // the request never reached the impostor
    // The second certificate is not put to the delegate as a new question; it fails against the
    // approval already given.
    EXPECT_EQ(delegate->challenges.size(), 1u);
}

TEST_F(TLSTest, DelegateAnswersOtherThanACredentialFail) {
    struct Case {
        URLSessionAuthChallengeDisposition answer;
        int code;
    };
    const Case cases[] = {
        {URLSessionAuthChallengeDisposition::performDefaultHandling, URLError::serverCertificateUntrusted},
        {URLSessionAuthChallengeDisposition::rejectProtectionSpace, URLError::serverCertificateUntrusted},
        {URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge, URLError::cancelled},
        // A credential-less "use credential" is no acceptance.
        {URLSessionAuthChallengeDisposition::useCredential, URLError::serverCertificateUntrusted},
    };
    // A new session and delegate for each answer, so no earlier decision can influence the next
    // case and one challenge is expected every time.
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->challengeAnswer = c.answer;
        URLSession session(URLSessionConfiguration{}, delegate);
        auto r = fetch(session, URLRequest(server->url("/secure")));
        EXPECT_EQ(r.errorCode(), c.code) << static_cast<int>(c.answer);
        EXPECT_EQ(delegate->challenges.size(), 1u);
    }
    // The server is shared by the four cases, so this zero covers them all.
    EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
