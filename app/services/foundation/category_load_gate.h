#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/task.h"

namespace orvane {

// Limits how many VOD category loads run at once (three, across movies and series), starting the
// most recently requested waiting load first: the category the user just scrolled to. Main
// executor only.
class CategoryLoadGate final : public std::enable_shared_from_this<CategoryLoadGate> {
public:
    using Operation = std::function<dispatch::Task<void>()>;
    static constexpr int limit = 3;

    static std::shared_ptr<CategoryLoadGate> shared();
    static std::shared_ptr<CategoryLoadGate> make() {
        return std::shared_ptr<CategoryLoadGate>(new CategoryLoadGate());
    }

    // A key already waiting keeps its place and operation; a key whose load runs is queued again.
    void enqueue(const std::string& key, Operation operation);
    void drain();

    int active() const { return active_; }
    std::size_t waiting() const { return pending_.size(); }

private:
    CategoryLoadGate() = default;

    int active_ = 0;
    std::map<std::string, Operation> pending_;
    std::vector<std::string> order_;
};

}  // namespace orvane
