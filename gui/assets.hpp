// Assets: where the program's compiled-in files come from (AssetSource, EmbeddedAssets) and
// the application-wide cache of loaded assets, keyed by loader type and source, so that one
// source loads once per application however many users show it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
// `static Task<Output> load(Source, App&)` (a coroutine or background work); the cache
// starts it and keeps the shared result. Take the source by value: a coroutine keeps its
// parameters, and a reference would outlive what it names.
class AssetCache {
public:
    template <typename Loader, typename AppT = App>
    Shared<typename Loader::Output> load(const typename Loader::Source& source, AppT& app)
    {
        auto& table = typed<Loader>();
        auto it = table.find(source);
        if (it != table.end())
            return it->second;
        Shared<typename Loader::Output> shared(app.foreground_executor().spawn(Loader::load(source, app)));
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

namespace gui {

class SvgImage;

// Parsed SVG documents by source name, so that one source parses once per application
// however many icons show it. A source is an asset path, a name the caller gives to inline
// bytes (equal bytes, equal name), or one of the built-in inline icons
// "input-fold-chevron-right" and "input-fold-chevron-down". The renderer keeps the rasters
// by (document, pixel size) and tints them at paint time, so the colour is no part of a key.
class SvgCache {
public:
    using Entry = base::Result<std::shared_ptr<const SvgImage>>;

    // `bytes` are the inline source when given; otherwise `path` is looked up among the
    // built-ins, then in `assets`. Failures are cached too, so a broken icon costs once.
    const Entry& get(std::string_view path, const AssetSource* assets, std::optional<std::string_view> bytes = std::nullopt);
    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    static std::optional<std::string_view> builtin(std::string_view name);

private:
    std::map<std::string, Entry, std::less<>> m_entries;
};

// An SVG document to read ahead: its path and bytes, and the sizes in device pixels it is
// first drawn at.
struct SvgReadAhead {
    std::string path;
    std::string bytes;
    std::vector<std::pair<int, int>> sizes;
};

// SVG documents read (and rasterised at their sizes) ahead for the first window's first
// frame, on the thread that loads the SVG library once it is ready: a cache asked for one of
// them with the same bytes takes the document read there instead of reading it again. One
// still unread is read where it is asked for.
void read_svgs_ahead(std::vector<SvgReadAhead> documents);

// Localised texts by key; a key without a translation reads as itself.
class Translations {
public:
    void set_locale(std::string locale) { m_locale = std::move(locale); }
    const std::string& locale() const { return m_locale; }
    void insert(std::string key, std::string text) { m_texts[std::move(key)] = std::move(text); }
    std::optional<std::string_view> lookup(std::string_view key) const;
    std::string_view translate(std::string_view key) const { return lookup(key).value_or(key); }

private:
    std::string m_locale { "en" };
    std::map<std::string, std::string, std::less<>> m_texts;
};

} // namespace gui
