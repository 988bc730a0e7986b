// Actions: named values ("namespace::Name") that key bindings, menus and views dispatch
// through the focused element's path, with a registry that builds them from the JSON
// arguments of a key binding. Views declare action types; the keymap and the dispatch
// tree carry them type-erased.
//
//     using Cancel = gui::UnitAction<"ui::Cancel">;            // no fields
//     struct Confirm {                                          // with fields
//         static constexpr std::string_view action_name = "ui::Confirm";
//         bool secondary { false };
//         bool operator==(const Confirm&) const = default;
//     };
//
// A type with a `static base::Result<T> from_json(const nlohmann::json&)` can be built
// from key-binding arguments, and may offer `static nlohmann::json json_schema()`.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/fatal.hpp"
#include "base/result.hpp"

namespace gui {

// A string usable as a template argument, for `UnitAction<"ui::Cancel">`.
template <std::size_t N>
struct ActionName {
    char chars[N] {};
    constexpr ActionName(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            chars[i] = s[i];
    }
    constexpr std::string_view view() const { return { chars, N - 1 }; }
};

// The name is checked first, so that other types fail fast (and without recursion).
template <typename T>
concept ActionType = requires {
    { T::action_name } -> std::convertible_to<std::string_view>;
} && std::copyable<T> && std::equality_comparable<T>;

template <typename T>
concept JsonBuildableAction = ActionType<T> && requires(const nlohmann::json& j) {
    { T::from_json(j) } -> std::same_as<base::Result<T>>;
};

template <typename T>
concept ActionWithSchema = ActionType<T> && requires {
    { T::json_schema() } -> std::same_as<nlohmann::json>;
};

// An action without fields. Built from JSON null or an empty object.
template <ActionName Name>
struct UnitAction {
    static constexpr std::string_view action_name = Name.view();
    static constexpr bool is_unit_action = true;
    bool operator==(const UnitAction&) const = default;
};

template <typename T>
concept UnitActionType = ActionType<T> && requires { requires T::is_unit_action; };

// Bound to a keystroke, it disables the bindings of that keystroke in wider contexts.
using NoAction = UnitAction<"gui::NoAction">;

// A type-erased action value: cloned on copy, equal when type and fields are equal.
class Action {
public:
    template <ActionType T>
    Action(T value) // NOLINT(google-explicit-constructor): actions are passed as plain values
        : m_model(std::make_unique<Model<T>>(std::move(value)))
    {
    }
    Action(const Action& other)
        : m_model(other.m_model->clone())
    {
    }
    Action& operator=(const Action& other)
    {
        if (this != &other)
            m_model = other.m_model->clone();
        return *this;
    }
    Action(Action&&) noexcept = default;
    Action& operator=(Action&&) noexcept = default;

    std::string_view name() const { return m_model->name(); }
    std::type_index type() const { return m_model->type(); }
    bool operator==(const Action& other) const { return m_model->equals(*other.m_model); }

    template <ActionType T>
    bool is() const
    {
        return type() == std::type_index(typeid(T));
    }
    template <ActionType T>
    const T* get_if() const
    {
        return is<T>() ? &static_cast<const Model<T>&>(*m_model).value : nullptr;
    }
    // A listener registered for T that is handed another action is a programming error.
    template <ActionType T>
    const T& get() const
    {
        if (!is<T>())
            base::fatal("action of the wrong type", std::string(name()) + " is not " + std::string(T::action_name));
        return static_cast<const Model<T>&>(*m_model).value;
    }
    bool is_no_action() const { return is<NoAction>(); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual std::unique_ptr<Concept> clone() const = 0;
        virtual std::string_view name() const = 0;
        virtual std::type_index type() const = 0;
        virtual bool equals(const Concept& other) const = 0;
    };
    template <typename T>
    struct Model final : Concept {
        explicit Model(T v)
            : value(std::move(v))
        {
        }
        std::unique_ptr<Concept> clone() const override { return std::make_unique<Model>(value); }
        std::string_view name() const override { return T::action_name; }
        std::type_index type() const override { return typeid(T); }
        bool equals(const Concept& other) const override
        {
            return other.type() == type() && static_cast<const Model&>(other).value == value;
        }
        T value;
    };

    std::unique_ptr<Concept> m_model;
};

// Action types by name: builds actions from key-binding arguments and gives their JSON
// schemas. The application owns one; libraries register their types at initialisation.
class ActionRegistry {
public:
    ActionRegistry();

    // Registering a name twice for different types, or a name that is not of the form
    // "namespace::Name", is a programming error.
    template <ActionType T>
    void add()
    {
        Entry entry { std::type_index(typeid(T)), nullptr, nullptr };
        if constexpr (JsonBuildableAction<T>)
            entry.build = [](const nlohmann::json& args) -> base::Result<Action> {
                auto value = T::from_json(args);
                if (!value)
                    return tl::unexpected(std::move(value).error());
                return Action(std::move(*value));
            };
        else if constexpr (UnitActionType<T>)
            entry.build = [](const nlohmann::json& args) -> base::Result<Action> {
                TRY(check_unit_arguments(T::action_name, args));
                return Action(T {});
            };
        if constexpr (ActionWithSchema<T>)
            entry.schema = [] { return T::json_schema(); };
        insert(T::action_name, std::move(entry));
    }

    // Fails with "{name} cannot be built from JSON" for a type without a JSON form, with
    // "no action named {name}" for an unknown name, or with the type's own reader error.
    base::Result<Action> build(std::string_view name, const nlohmann::json& arguments) const;
    // Without arguments (JSON null).
    base::Result<Action> build(std::string_view name) const;

    bool contains(std::string_view name) const;
    // None for a type that offers no schema.
    std::optional<nlohmann::json> schema(std::string_view name) const;
    // Sorted by name.
    std::vector<std::string_view> names() const;

private:
    struct Entry {
        std::type_index type;
        std::function<base::Result<Action>(const nlohmann::json&)> build;
        std::function<nlohmann::json()> schema;
    };
    static base::Result<void> check_unit_arguments(std::string_view name, const nlohmann::json& args);
    void insert(std::string_view name, Entry entry);

    std::map<std::string, Entry, std::less<>> m_entries;
};

template <ActionType... T>
void register_actions(ActionRegistry& registry)
{
    (registry.add<T>(), ...);
}

// Whether `name` has the form "namespace::Name" (namespaces may nest: "a::b::C").
bool is_valid_action_name(std::string_view name);

} // namespace gui
