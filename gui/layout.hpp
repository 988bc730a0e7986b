// Our flexbox engine. Elements add nodes each frame (containers with children, or leaves with
// a measure function such as text), the window computes the layout of a root in an available
// space, and elements read back each node's bounds relative to that root.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/style.hpp"

namespace gui {

struct LayoutId {
    uint32_t value { std::numeric_limits<uint32_t>::max() };
    constexpr bool operator==(const LayoutId&) const = default;
};

// The room a node may take along one axis: a definite length, or the node's min-content or
// max-content size.
struct AvailableSpace {
    enum class Kind : uint8_t { Definite, MinContent, MaxContent };
    Kind kind { Kind::MaxContent };
    float value { 0 };

    constexpr bool operator==(const AvailableSpace&) const = default;
    static constexpr AvailableSpace definite(Pixels p) { return { Kind::Definite, p.value }; }
    static constexpr AvailableSpace min_content() { return { Kind::MinContent, 0 }; }
    static constexpr AvailableSpace max_content() { return { Kind::MaxContent, 0 }; }
    constexpr bool is_definite() const { return kind == Kind::Definite; }
};

// Measures a leaf's content box: `known` holds the sizes the layout already fixed; `available`
// is the room for the content. Returns the content size.
using MeasureFn = std::function<Size<Pixels>(Size<std::optional<Pixels>> known, Size<AvailableSpace> available)>;

// What a laid-out node answered its parent (its style, the sizes it gave for each question
// asked, its final size), kept past the frame: a subtree that did not change stands in the
// next frame's tree as one leaf that gives the same answers without being built again.
struct FrozenLayoutData;
using FrozenLayout = std::shared_ptr<const FrozenLayoutData>;

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Rem lengths of `style` are resolved with `rem_size` when the node is added.
    LayoutId request_layout(const Style& style, Pixels rem_size, std::span<const LayoutId> children);
    LayoutId request_measured_layout(const Style& style, Pixels rem_size, MeasureFn measure);

    // Lays out the tree under `root`; the root's percentages resolve against definite space.
    void compute_layout(LayoutId root, Size<AvailableSpace> available);

    // The node's border box relative to the origin of the root of its last computation.
    Bounds<Pixels> layout_bounds(LayoutId id) const;

    // Freezes a node right after the computation that laid it out (a later computation of
    // another root forgets what this one asked).
    FrozenLayout freeze(LayoutId id) const;
    LayoutId request_frozen_layout(const FrozenLayout& frozen);
    // Whether a frozen leaf was asked something its subtree was not asked when it was frozen
    // (it then answered with its old size).
    bool frozen_missed(LayoutId id) const;
    // Lays out `root` at exactly `size`, whatever its own style says about its size.
    void compute_layout_exact(LayoutId root, Size<Pixels> size);

    // Drops every node (each frame starts anew).
    void clear();
    size_t node_count() const;

    // Whether a computation answers a size question from what it already knows (the answer
    // it gave the same question, or the size both sides fixed) instead of running the
    // subtree again. On unless a test compares the layout with the one computed without.
    void set_reuse_answers(bool reuse);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gui
