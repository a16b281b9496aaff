/*
 * Drives the scanner view through a headless host, with a scripted scanner in place of a camera.
 * Each fixture test calls show(), which puts a factory in the environment and drains the host so
 * that the view appears. Items then go through the delegate to the coordinator, and the scans list
 * and the start and stop counts show the outcome. A setting such as failsToStart must come before
 * show(), because the start happens inside it.
 */
#include "app/views/design/live_qr_code_scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// A payload source standing in for the camera: the test adds items as the scanner would.
struct ScriptedScanner final : DataScanner {
    DataScannerConfiguration configuration;
    int starts = 0;
    int stops = 0;
    bool failsToStart = false;
    void startScanning() override {
        // Counted before the throw, so a refused start still shows as one attempt.
        ++starts;
        if (failsToStart) throw std::runtime_error("camera access refused");
    }
    void stopScanning() override { ++stops; }
    ui::AnyView view() override { return ui::Text("camera"); }
    void add(std::vector<RecognizedItem> items) {
        // The same list serves as the added and as all items. Nothing is delivered once the
        // coordinator is gone.
        if (auto d = delegate.lock()) d->didAdd(*this, items, items);
    }
};

RecognizedItem qr(std::optional<std::string> payload) { return {RecognizedItem::Barcode{std::move(payload)}}; }
RecognizedItem text(std::string t) { return {RecognizedItem::Text{std::move(t)}}; }

struct ScannerFixture : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>();
    std::vector<std::string> scans;
    // Declared last and so destroyed first, while scans, which the view's callback writes to,
    // still exists.
    std::unique_ptr<ui::HeadlessHost> host;

    void show() {
        DataScannerFactory factory = [this](const DataScannerConfiguration& c) {
            scanner->configuration = c;
            // The fixture keeps its own reference, so the counts can be read after the view has
            // let go of the scanner.
            return scanner;
        };
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(LiveQRCodeScanner{[this](const std::string& s) {
                                                      scans.push_back(s);
                                                  }}).environment<DataScannerFactoryKey>(factory),
                                                  ui::HeadlessHost::Options{ui::Size{300, 300}, ui::EdgeInsets{}});
        // Lets the appearance and the redraw after it run; the scanner's text can show just after
        // both.
        host->drain();
    }
};

TEST_F(ScannerFixture, StartsWithTheQRConfigurationAndReportsTheFirstStringPayloadOnce) {
    show();
    EXPECT_EQ(scanner->starts, 1);
    EXPECT_EQ(scanner->configuration, LiveQRCodeScanner::configuration());
    EXPECT_EQ(scanner->configuration.recognizedBarcodeSymbologies,
              std::vector<DataScannerConfiguration::Symbology>{DataScannerConfiguration::Symbology::qr});
    EXPECT_TRUE(scanner->configuration.isHighlightingEnabled);
    EXPECT_FALSE(scanner->configuration.recognizesMultipleItems);
    EXPECT_TRUE(host->find("camera"));

    scanner->add({text("ORVANE"), qr(std::nullopt)});  // text and a binary code: skipped, still scanning
    EXPECT_TRUE(scans.empty());
    EXPECT_EQ(scanner->stops, 0);
    scanner->add({qr(" PAIR-1234 "), qr("PAIR-9999")});  // two codes in view: the first, unchanged
    EXPECT_EQ(scans, std::vector<std::string>{" PAIR-1234 "});
    EXPECT_EQ(scanner->stops, 1);
    scanner->add({qr(" PAIR-1234 ")});  // leaves and comes back
    EXPECT_EQ(scans.size(), 1u);
}

TEST_F(ScannerFixture, RemovingTheViewStopsTheScannerWithoutAReport) {
    show();
    host.reset();
    // The one stop comes from the disappearance handler, as no code was reported.
    EXPECT_EQ(scanner->stops, 1);
    EXPECT_TRUE(scans.empty());
}

TEST_F(ScannerFixture, AFailedStartIsIgnoredAndNothingIsReported) {
    scanner->failsToStart = true;
    show();
    EXPECT_EQ(scanner->starts, 1);
    EXPECT_TRUE(scans.empty());
    // Without any scanner on the device the view shows no picture and reports nothing.
    ui::HeadlessHost bare(LiveQRCodeScanner{[this](const std::string& s) { scans.push_back(s); }},
                          {ui::Size{100, 100}, ui::EdgeInsets{}});
    // No factory is set here, so the default empty one makes makeScanner return null and the black
    // fill stays.
    bare.drain();
    EXPECT_FALSE(bare.find("camera"));
}

}  // namespace
}  // namespace orvane
