/*
 * Keeps decoded images in a recency list and finds them through a hash index of list iterators,
 * with a running cost total beside them. All of these change together under one mutex. A hit moves
 * its entry to the front, so trimming can drop entries from the back until both limits hold.
 */
#include "platform/ui/images/memory_cache.h"

namespace ui::images {

std::shared_ptr<const DecodedImage> MemoryCache::get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator stored in the index stays
    // valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->image;
}

void MemoryCache::put(const std::string& key, std::shared_ptr<const DecodedImage> image) {
    if (!image) return;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        cost_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }
    // The old entry is already gone here, so an oversized replacement leaves the key absent.
    std::size_t c = image->cost();
    // One image dearer than the whole cache is not kept (it would push out everything).
    if (c > costLimit_) return;
    order_.push_front({key, std::move(image), c});
    index_[key] = order_.begin();
    cost_ += c;
    trim();
}

void MemoryCache::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        cost_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }
}

void MemoryCache::clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    cost_ = 0;
}

void MemoryCache::setLimits(std::size_t costLimit, std::size_t countLimit) {
    std::lock_guard lock(mutex_);
    costLimit_ = costLimit;
    countLimit_ = countLimit;
    trim();
}

// Callers must already hold the mutex, which isn't recursive. With a limit of 100 and costs 60, 30
// and 40 from front to back, dropping the 40 leaves 90.
void MemoryCache::trim() {
    while (!order_.empty() && (cost_ > costLimit_ || order_.size() > countLimit_)) {
        cost_ -= order_.back().cost;
        // The key lives inside the node, so the index goes first.
        index_.erase(order_.back().key);
        order_.pop_back();
    }
}

std::size_t MemoryCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return cost_;
}
std::size_t MemoryCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}
std::size_t MemoryCache::costLimit() const {
    std::lock_guard lock(mutex_);
    return costLimit_;
}
std::size_t MemoryCache::countLimit() const {
    std::lock_guard lock(mutex_);
    return countLimit_;
}

}  // namespace ui::images
