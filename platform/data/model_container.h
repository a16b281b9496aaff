#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace data {

// The models a store holds, by name, with the schema's version.
struct Schema {
    std::string version;
    std::vector<std::string> modelNames;
};

// Where and how a container keeps its store. No cloud database is ever mirrored here.
struct ModelConfiguration {
    std::optional<std::string> name;  // none: the default store
    bool isStoredInMemoryOnly = false;
    bool allowsSave = true;
    std::filesystem::path url;  // the store's main file (ignored in memory)
};

class ModelContainerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A local store of records in one SQLite file (with its "-wal" and "-shm" companions): one table
// per model, and a row that records the schema's version. Opening creates what is missing.
class ModelContainer {
public:
    // Opens or creates the store. Throws ModelContainerError when the file cannot be opened or is
    // not a store of this kind.
    ModelContainer(Schema schema, ModelConfiguration configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    const Schema& schema() const { return schema_; }
    const ModelConfiguration& configuration() const { return configuration_; }
    // The models the store holds tables for, and how many records each has.
    std::vector<std::string> storedModelNames() const;
    std::size_t recordCount(const std::string& modelName) const;
    std::string storedSchemaVersion() const;

private:
    struct Database;
    Schema schema_;
    ModelConfiguration configuration_;
    std::unique_ptr<Database> db_;
};

}  // namespace data
