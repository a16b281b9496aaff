#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/ui/images/image_decoder.h"

namespace ui::images {

// Decoded images by key, least recently used dropped first once the total cost (bytes of
// pixels) or the count passes its limit. Thread-safe.
class MemoryCache {
public:
    MemoryCache(std::size_t costLimit, std::size_t countLimit) : costLimit_(costLimit), countLimit_(countLimit) {}

    std::shared_ptr<const DecodedImage> get(const std::string& key);
    void put(const std::string& key, std::shared_ptr<const DecodedImage> image);
    void remove(const std::string& key);
    void clear();
    void setLimits(std::size_t costLimit, std::size_t countLimit);

    std::size_t totalCost() const;
    std::size_t count() const;
    std::size_t costLimit() const;
    std::size_t countLimit() const;

private:
    void trim();
    struct Entry {
        std::string key;
        std::shared_ptr<const DecodedImage> image;
        std::size_t cost;
    };
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t cost_ = 0;
    std::size_t costLimit_, countLimit_;
};

}  // namespace ui::images
