// Lambdas joined into one visitor, one per alternative of a `std::variant`, so that
// `std::visit(base::Overloaded { ... }, v)` fails to compile when a kind is left out.
#pragma once

namespace base {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace base
