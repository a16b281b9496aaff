#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/environment_values.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// One item a live code scanner recognised: a barcode (with its text when it has one) or text.
struct RecognizedItem {
    struct Barcode {
        std::optional<std::string> payloadStringValue;  // absent for a binary payload
    };
    struct Text {
        std::string transcript;
    };
    std::variant<Barcode, Text> value;
};

// What the scanner is asked to do.
struct DataScannerConfiguration {
    enum class Symbology { qr };
    enum class QualityLevel { fast, balanced, accurate };
    std::vector<Symbology> recognizedBarcodeSymbologies;
    QualityLevel qualityLevel = QualityLevel::balanced;
    bool recognizesMultipleItems = false;
    bool isHighFrameRateTrackingEnabled = false;
    bool isPinchToZoomEnabled = false;
    bool isGuidanceEnabled = false;
    bool isHighlightingEnabled = false;
    bool operator==(const DataScannerConfiguration&) const = default;
};

class DataScanner;

// Receives what a scanner recognises, on the main thread.
class DataScannerDelegate {
public:
    virtual ~DataScannerDelegate() = default;
    virtual void didAdd(DataScanner& scanner, const std::vector<RecognizedItem>& addedItems,
                        const std::vector<RecognizedItem>& allItems) = 0;
};

// A live scanner over a camera picture. There is no camera stand-in on this system: the source
// that supplies recognised items (a camera backend, or a test) implements it and is handed to the
// view through the environment.
class DataScanner {
public:
    virtual ~DataScanner() = default;
    // Throws when scanning cannot start (no camera, access refused).
    virtual void startScanning() = 0;
    virtual void stopScanning() = 0;
    // The view drawing the camera picture.
    virtual ui::AnyView view() { return ui::EmptyView(); }
    std::weak_ptr<DataScannerDelegate> delegate;
};

// Makes scanners for a configuration; null in the environment when the device has none.
using DataScannerFactory = std::function<std::shared_ptr<DataScanner>(const DataScannerConfiguration&)>;
struct DataScannerFactoryKey {
    using Value = DataScannerFactory;
    static Value defaultValue() { return {}; }
};

// Shows the live camera picture with the code scanner and reports the text of the first QR code
// it reads, once. The presenting screen checks that scanning is available first and validates
// the text itself.
struct LiveQRCodeScanner {
    std::function<void(const std::string&)> onScan;

    class Coordinator final : public DataScannerDelegate {
    public:
        explicit Coordinator(std::function<void(const std::string&)> onScan) : onScan(std::move(onScan)) {}
        std::function<void(const std::string&)> onScan;
        bool hasReported = false;

        void didAdd(DataScanner& scanner, const std::vector<RecognizedItem>& addedItems,
                    const std::vector<RecognizedItem>& allItems) override;
    };

    static DataScannerConfiguration configuration();
    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(onScan); }
    // Makes the scanner, sets its delegate and starts it; a failure to start is ignored.
    static std::shared_ptr<DataScanner> makeScanner(const DataScannerFactory& factory,
                                                    const std::shared_ptr<Coordinator>& coordinator);
    static void dismantle(DataScanner& scanner) { scanner.stopScanning(); }

    ui::AnyView body() const;
};

}  // namespace orvane
