// Assets: where the program's compiled-in files come from (AssetSource, EmbeddedAssets) and
// the application-wide cache of loaded assets, keyed by loader type and source, so that one
// source loads once per application however many users show it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "gui/executor.hpp"

namespace gui {

class App;

// Lists and loads the bytes of asset paths ("icons/folder.svg", "themes/default.json").
class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The bytes stay valid as long as the source.
    virtual base::Result<std::string_view> load(std::string_view path) const = 0;
    // The paths directly or indirectly under `path` (a folder prefix, "" for all), sorted.
    virtual std::vector<std::string> list(std::string_view path) const = 0;
};

struct EmbeddedAsset {
    std::string_view path;
    std::string_view bytes;
};

// Files compiled into the program (see `gui_embed_assets` in gui/runtime.cmake).
class EmbeddedAssets final : public AssetSource {
public:
    explicit EmbeddedAssets(std::span<const EmbeddedAsset> assets);
    base::Result<std::string_view> load(std::string_view path) const override;
    std::vector<std::string> list(std::string_view path) const override;

private:
    std::vector<EmbeddedAsset> m_assets; // sorted by path
};

// Results of asset loaders, shared by everyone who asks for the same source.
//
// A loader is a type with `using Source` (hashable, comparable), `using Output`, and
// `static Task<Output> load(const Source&, App&)`; the cache keeps the shared result.
class AssetCache {
public:
    template <typename Loader>
    Shared<typename Loader::Output> load(const typename Loader::Source& source, App& app)
    {
        auto& table = typed<Loader>();
        auto it = table.find(source);
        if (it != table.end())
            return it->second;
        Shared<typename Loader::Output> shared(Loader::load(source, app));
        table.emplace(source, shared);
        return shared;
    }

    // The result if it is already there and finished.
    template <typename Loader>
    const typename Loader::Output* get(const typename Loader::Source& source)
    {
        auto& table = typed<Loader>();
        auto it = table.find(source);
        return it == table.end() ? nullptr : it->second.get();
    }

    template <typename Loader>
    void remove(const typename Loader::Source& source)
    {
        typed<Loader>().erase(source);
    }

    void clear() { m_tables.clear(); }

private:
    template <typename Loader>
    using Table = std::unordered_map<typename Loader::Source, Shared<typename Loader::Output>>;

    template <typename Loader>
    Table<Loader>& typed()
    {
        auto& slot = m_tables[typeid(Loader)];
        if (!slot)
            slot = std::make_shared<Table<Loader>>();
        return *static_cast<Table<Loader>*>(slot.get());
    }

    std::unordered_map<std::type_index, std::shared_ptr<void>> m_tables;
};

} // namespace gui
