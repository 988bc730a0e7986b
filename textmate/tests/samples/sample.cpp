/*
 * Gives the tokenizer comparison a mix of C++ constructs: preprocessor lines, templates, literals,
 * comments and non-ASCII text.
 */
#include <vector>
#define SQUARE(x) ((x) * (x))
// A comment with "quotes" and ünïcödé
namespace demo {
template <typename T>
class Box final : public Base<T> {
public:
    explicit Box(T v) : m_value(std::move(v)) {}
    auto get() const noexcept -> const T& { return m_value; }
private:
    T m_value {};
};
}
int main(int argc, char** argv) {
    // The inner `)"` does not close this literal; only `)delim"` does.
    auto raw = R"delim(raw "string" )" still)delim";
    /* block
       comment */ int x = 0x1F + 'c' + 3.5e-2f;
    for (auto& v : std::vector<int>{1, 2}) { x += SQUARE(v); }
    return x > 0 ? 0 : 1;
}
