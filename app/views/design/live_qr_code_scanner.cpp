/*
 * Shows a scanner's picture and passes on the first QR text it reads. The view's appearance
 * creates a coordinator and a scanner, and its disappearance stops the scanner and releases both;
 * in between, a shared slot holds the pair. Recognised items reach the coordinator through the
 * scanner's weak delegate, and the coordinator stops the scanner before calling onScan.
 */
#include "app/views/design/live_qr_code_scanner.h"

#include "platform/ui/environment.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

void LiveQRCodeScanner::Coordinator::didAdd(DataScanner& scanner, const std::vector<RecognizedItem>& addedItems,
                                            const std::vector<RecognizedItem>&) {
    if (hasReported) return;
    for (const auto& item : addedItems) {
        const auto* barcode = std::get_if<RecognizedItem::Barcode>(&item.value);
        if (!barcode || !barcode->payloadStringValue) continue;
        // Set before the calls below, so a delivery they trigger is turned away at the top.
        hasReported = true;
        scanner.stopScanning();
        if (onScan) onScan(*barcode->payloadStringValue);
        return;
    }
}

DataScannerConfiguration LiveQRCodeScanner::configuration() {
    DataScannerConfiguration c;
    c.recognizedBarcodeSymbologies = {DataScannerConfiguration::Symbology::qr};
    c.qualityLevel = DataScannerConfiguration::QualityLevel::balanced;
    c.recognizesMultipleItems = false;
    c.isHighFrameRateTrackingEnabled = true;
    c.isPinchToZoomEnabled = true;
    c.isGuidanceEnabled = true;
    c.isHighlightingEnabled = true;
    return c;
}

std::shared_ptr<DataScanner> LiveQRCodeScanner::makeScanner(const DataScannerFactory& factory,
                                                            const std::shared_ptr<Coordinator>& coordinator) {
    if (!factory) return nullptr;
    auto scanner = factory(configuration());
    if (!scanner) return nullptr;
    // The delegate is weak, so the caller must keep the coordinator or nothing is reported. It is
    // set before the start so that items found at once have a receiver.
    scanner->delegate = coordinator;
    try {
        scanner->startScanning();
    } catch (...) {
        // The presenting screen checked availability; a refused camera just shows no picture.
    }
    return scanner;
}

namespace {

// The scanner and its coordinator for the life of the view.
struct ScannerSlot {
    std::shared_ptr<LiveQRCodeScanner::Coordinator> coordinator;
    std::shared_ptr<DataScanner> scanner;
};

struct ScannerView {
    Environment<DataScannerFactoryKey> factory;
    LiveQRCodeScanner scanner;
    State<std::shared_ptr<ScannerSlot>> slot{std::make_shared<ScannerSlot>()};
    State<int> generation{0};

    AnyView body() const {
        auto held = slot.get();
        AnyView picture = held->scanner ? held->scanner->view() : AnyView(ColorView(Color::black()));
        return picture
            .onAppear([held, factory = factory.get(), scanner = scanner, generation = generation] {
                // A repeated appearance keeps the scanner it has instead of starting a second one.
                if (held->scanner) return;
                held->coordinator = scanner.makeCoordinator();
                held->scanner = LiveQRCodeScanner::makeScanner(factory, held->coordinator);
                // Filling the slot's fields leaves the pointer held in State unchanged, so this
                // write is what signals a change.
                generation.set(generation.get() + 1);  // show the camera picture
            })
            .onDisappear([held] {
                // This also reaches a scanner that failed to start or has already reported, so
                // stopScanning can come a second time.
                if (held->scanner) LiveQRCodeScanner::dismantle(*held->scanner);
                held->scanner.reset();
                held->coordinator.reset();
            });
    }
};

}  // namespace

AnyView LiveQRCodeScanner::body() const { return ScannerView{{}, *this}; }

}  // namespace orvane
