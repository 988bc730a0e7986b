/*
 * Splits lines of text into scoped tokens by running the rules of a TextMate grammar over them.
 * Raw rules are compiled once into numbered Rule objects, and their regex scanners are built when
 * a line first needs them. tokenize_line hands a line to tokenize_string, which repeatedly takes
 * the next match, emits tokens through LineTokens and pushes or pops a StateFrame. The stack left
 * at the end of a line is the input for the next line, so lines have to be fed in order. Rules,
 * interned scopes, the line serial and a scratch buffer are shared by the calls on one grammar, so
 * they must not overlap.
 */
#include "textmate/grammar.hpp"

#include <array>
#include <charconv>
#include <map>

#include "base/fatal.hpp"

namespace textmate {

// One open rule on the stack. Frames share their parents, and a frame is not changed once
// push_frame has filled it, so a state kept for one line stays good while later lines are
// tokenized. A change to the top frame makes a new frame with the same parent.
struct StateFrame {
    StateStack parent;
    int rule_id { 0 };
    // Valid only during the line tokenized under `serial`; every earlier frame reads -1.
    int enter_pos { -1 };
    int anchor_pos { -1 };
    // The line in which this frame was made. Comparing it with the grammar's counter makes old
    // positions lapse without touching the frames of a kept state.
    std::uint64_t serial { 0 };
    // True when the begin match reached the end of its line, newline included. The next line then
    // starts with \G allowed at position 0.
    bool begin_captured_eol { false };
    // The end or while pattern with its back references filled in from the begin match; null when
    // the pattern has none.
    std::shared_ptr<const std::string> end_rule;
    ScopeStackId name_scopes { no_scope_stack };
    ScopeStackId content_scopes { no_scope_stack };
    int depth { 1 };
};

namespace {

// Negative, so neither can be mistaken for an index into the rule table. They stand beside real
// ids in a scanner's rule list and tell the tokenizer that an end or while pattern was hit.
constexpr int end_rule_id = -1;
constexpr int while_rule_id = -2;
const std::string no_anchor = "\xEF\xBF\xBF"; // U+FFFF: never in a line, so the anchor never matches

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_back_references(std::string_view s)
{
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\\' && is_digit(s[i + 1]))
            return true;
    return false;
}

// Makes captured text match literally inside another pattern: "a.b" becomes "a\.b".
std::string escape_regex(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': case '|': case '(': case '[': case '{': case '}': case ']': case ')':
        case '.': case '?': case '*': case '+': case '^': case '$':
            out.push_back('\\');
            break;
        default:
            break;
        }
        out.push_back(c);
    }
    return out;
}

// A pattern as the grammar writes it, with \z spelled out and its four anchor variants.
struct RegSource {
    std::string source;
    bool has_anchor { false };
    bool has_back_refs { false };
    int rule_id { 0 };
    // Filled in when has_anchor is set; otherwise the four strings stay empty and resolve hands
    // out `source`.
    std::array<std::string, 4> anchored; // index: allow \A * 2 + allow \G

    RegSource() = default;
    RegSource(std::string_view text, int id)
        : rule_id(id)
    {
        std::string out;
        std::size_t last = 0;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '\\')
                continue;
            char next = text[i + 1];
            if (next == 'z') {
                out.append(text.substr(last, i - last));
                // The two lookarounds rule out the places just before and just after a newline,
                // which leaves the very end of a text without a final newline. tokenize_line makes
                // sure a line has one, so this can hold only in the shortened text that a capture
                // is retokenized in.
                out.append("$(?!\\n)(?<!\\n)");
                last = i + 2;
            } else if (next == 'A' || next == 'G') {
                has_anchor = true;
            }
            // Steps over the escaped character as well. In an escaped backslash followed by z, the
            // second backslash therefore does not begin a \z.
            ++i;
        }
        // A replacement sets `last` to at least 2, so 0 means that no \z was found and the text
        // can be taken as it is.
        if (last == 0)
            source = std::string(text);
        else {
            out.append(text.substr(last));
            source = std::move(out);
        }
        finish();
    }

    void set_source(const std::string& text)
    {
        if (source == text)
            return;
        source = text;
        finish();
    }

    // Picks the variant for the current position. With \A forbidden and \G allowed the index is 0
    // + 1 = 1, the copy in which \A can't match and \G is left as written.
    const std::string& resolve(bool allow_a, bool allow_g) const
    {
        if (!has_anchor)
            return source;
        return anchored[(allow_a ? 2 : 0) + (allow_g ? 1 : 0)];
    }

    // Builds the end pattern that belongs to one particular begin match. If group 1 captured
    // "EOF", the pattern ^\1$ becomes ^EOF$. The whole run of digits is read as the group number,
    // so \12 means group 12, and a number beyond the captures contributes nothing.
    std::string resolve_back_references(std::string_view line, const std::vector<CaptureSpan>& captures) const
    {
        std::string out;
        for (std::size_t i = 0; i < source.size();) {
            if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
                std::size_t j = i + 1;
                while (j < source.size() && is_digit(source[j]))
                    ++j;
                std::size_t group = 0;
                std::from_chars(source.data() + i + 1, source.data() + j, group);
                if (group < captures.size())
                    out += escape_regex(line.substr(captures[group].start, captures[group].length()));
                i = j;
            } else {
                out.push_back(source[i++]);
            }
        }
        return out;
    }

private:
    // Derives everything that depends on `source`, so it has to run after each change of it. In a
    // variant, a forbidden anchor keeps its backslash but has its letter replaced by no_anchor,
    // which turns it into an escaped character that the line does not contain.
    void finish()
    {
        has_back_refs = has_back_references(source);
        if (!has_anchor)
            return;
        for (int v = 0; v < 4; ++v) {
            bool allow_a = v >= 2, allow_g = (v & 1) != 0;
            std::string& out = anchored[static_cast<std::size_t>(v)];
            out.clear();
            for (std::size_t i = 0; i < source.size(); ++i) {
                out.push_back(source[i]);
                if (source[i] == '\\' && i + 1 < source.size()) {
                    char next = source[i + 1];
                    if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g))
                        out += no_anchor;
                    else
                        out.push_back(next);
                    ++i;
                }
            }
        }
    }
};

// `rules` runs parallel to the scanner's patterns: a match with index i belongs to rules[i].
struct Compiled {
    std::vector<int> rules;
    std::unique_ptr<Scanner> scanner;
};

// The patterns a rule searches with, compiled once per anchor variant.
struct RegSourceList {
    std::vector<RegSource> items;
    bool has_anchors { false };
    std::unique_ptr<Compiled> plain;
    std::array<std::unique_ptr<Compiled>, 4> variants;

    void push(RegSource s)
    {
        has_anchors = has_anchors || s.has_anchor;
        items.push_back(std::move(s));
    }
    void unshift(RegSource s)
    {
        has_anchors = has_anchors || s.has_anchor;
        items.insert(items.begin(), std::move(s));
    }
    // The compiled scanners hold the old text of the pattern, so they're all dropped and rebuilt
    // on demand. The early return matters for speed, because this is called again for every search
    // of a rule with back references, mostly with unchanged text.
    void set_source(std::size_t index, const std::string& text)
    {
        if (items[index].source == text)
            return;
        plain.reset();
        for (auto& v : variants)
            v.reset();
        items[index].set_source(text);
    }
    // Without anchors a single scanner serves every position. With them up to four are built, as
    // the same patterns behave differently at the start of the text and at the \G position. The
    // returned reference lasts until set_source changes a pattern of this list.
    Compiled& compile(bool allow_a, bool allow_g)
    {
        auto build = [&](bool resolve) {
            auto c = std::make_unique<Compiled>();
            std::vector<std::string> sources;
            for (const auto& item : items) {
                sources.push_back(resolve ? item.resolve(allow_a, allow_g) : item.source);
                c->rules.push_back(item.rule_id);
            }
            c->scanner = std::make_unique<Scanner>(sources);
            return c;
        };
        if (!has_anchors) {
            if (!plain)
                plain = build(false);
            return *plain;
        }
        auto& slot = variants[(allow_a ? 2 : 0) + (allow_g ? 1 : 0)];
        if (!slot)
            slot = build(true);
        return *slot;
    }
};

// The kind decides what a rule adds to its parent's search: Match, BeginEnd and BeginWhile give
// their own first pattern, IncludeOnly passes on the patterns of its children, and Capture gives
// nothing.
enum class RuleKind { Capture, Match, IncludeOnly, BeginEnd, BeginWhile };

struct Rule {
    RuleKind kind { RuleKind::IncludeOnly };
    int id { 0 };
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    bool name_capturing { false };
    bool content_capturing { false };
    // A rule whose patterns run inside the captured text; 0 when the capture merely gets a name.
    int retokenize_rule { 0 }; // capture rules
    RegSource match; // match or begin
    RegSource end; // end or while
    std::vector<int> captures; // match captures or begin captures; 0: none for the group
    std::vector<int> end_captures; // end or while captures
    std::vector<int> patterns;
    // Set when at least one listed pattern could not be used. Together with an empty `patterns` it
    // makes compile_patterns leave this rule out of its parent.
    bool has_missing_patterns { false };
    bool apply_end_last { false };
    // Both lists hold copies of patterns, which lets compile_ag and compile_while_ag write
    // resolved end patterns into them while `end` keeps its back references.
    std::unique_ptr<RegSourceList> cached;
    std::unique_ptr<RegSourceList> cached_while;
};

// Tells at compile time whether a name refers to captures, so that a fixed name skips
// replace_captures for each match. "$1" and "${1:/upcase}" count; "${1}" does not, since the
// braces need one of the two case commands.
bool has_captures(const std::optional<std::string>& name)
{
    if (!name)
        return false;
    const std::string& s = *name;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '$')
            continue;
        if (is_digit(s[i + 1]))
            return true;
        if (s[i + 1] == '{') {
            std::size_t j = i + 2;
            std::size_t digits = j;
            while (j < s.size() && is_digit(s[j]))
                ++j;
            if (j == digits || j >= s.size() || s[j] != ':')
                continue;
            auto rest = std::string_view(s).substr(j + 1);
            if (rest.starts_with("/downcase}") || rest.starts_with("/upcase}"))
                return true;
        }
    }
    return false;
}

// Fills capture references into a scope name. With group 1 as ".foo" and group 2 as "BAR",
// "meta.$1.${2:/downcase}" becomes "meta.foo.bar". Leading dots of the captured text are removed
// so that the name gets no empty part, and case is changed for ASCII letters alone. A reference to
// a group beyond the captures stays in the name as written.
std::string replace_captures(std::string_view name, std::string_view line, const std::vector<CaptureSpan>& captures)
{
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '$' && i + 1 < name.size()) {
            std::size_t digits_start = 0, digits_end = 0, end = 0;
            int fold = 0; // 1 down, 2 up
            if (is_digit(name[i + 1])) {
                digits_start = i + 1;
                digits_end = digits_start;
                while (digits_end < name.size() && is_digit(name[digits_end]))
                    ++digits_end;
                end = digits_end;
            } else if (name[i + 1] == '{') {
                std::size_t j = i + 2;
                while (j < name.size() && is_digit(name[j]))
                    ++j;
                if (j > i + 2 && j < name.size() && name[j] == ':') {
                    auto rest = name.substr(j + 1);
                    if (rest.starts_with("/downcase}")) {
                        fold = 1;
                        // `end` is put just past the closing brace: j + 1 skips the colon, and
                        // "/downcase}" is 10 characters long, "/upcase}" 8.
                        end = j + 1 + 10;
                    } else if (rest.starts_with("/upcase}")) {
                        fold = 2;
                        end = j + 1 + 8;
                    }
                    if (fold) {
                        digits_start = i + 2;
                        digits_end = j;
                    }
                }
            }
            // A recognized reference takes up at least two characters, so 0 can stand for none;
            // the '$' is then copied like any other character.
            if (end) {
                std::size_t group = 0;
                std::from_chars(name.data() + digits_start, name.data() + digits_end, group);
                if (group < captures.size()) {
                    std::string value(line.substr(captures[group].start, captures[group].length()));
                    std::size_t dots = 0;
                    while (dots < value.size() && value[dots] == '.')
                        ++dots;
                    value.erase(0, dots);
                    for (auto& c : value) {
                        if (fold == 1 && c >= 'A' && c <= 'Z')
                            c = static_cast<char>(c - 'A' + 'a');
                        if (fold == 2 && c >= 'a' && c <= 'z')
                            c = static_cast<char>(c - 'a' + 'A');
                    }
                    out += value;
                } else {
                    out.append(name.substr(i, end - i));
                }
                i = end;
                continue;
            }
        }
        out.push_back(name[i++]);
    }
    return out;
}

// A grammar taking part in this one, the root or one that it pulls in. The shared pointer keeps
// the raw rules alive, to which the rule table's keys and the repository layers point. The base
// fields say where $base leads from here.
struct Instance {
    std::shared_ptr<const RawGrammar> raw;
    int base_instance { 0 };
    const RawRule* base_rule { nullptr };
};

// The repository a rule is compiled against: the layers of nested repositories (innermost
// last), each with the grammar copy it belongs to, and where $self and $base lead.
struct Repo {
    int self_instance { 0 };
    int base_instance { 0 };
    const RawRule* base_rule { nullptr };
    std::vector<std::pair<int, const RawRepository*>> layers;
};

// One matcher of a selector with the rule it switches on. A selector that yields several matchers
// gives several entries with the same rule id.
struct Injection {
    ScopeMatcher matcher;
    int rule_id { 0 };
    int priority { 0 };
};

// A named capture that is still open: its scopes apply up to end_pos unless an inner capture
// covers the text.
struct LocalStackElement {
    ScopeStackId scopes;
    std::uint32_t end_pos;
};

class LineTokens {
public:
    // Tokens join without gaps, since a token starts where the previous one ended. An end that
    // does not go further is ignored, so callers may emit up to a position that is already
    // covered.
    void produce(ScopeStackId scopes, std::int64_t end)
    {
        if (m_last_end >= end)
            return;
        m_tokens.push_back({ static_cast<std::uint32_t>(std::max<std::int64_t>(m_last_end, 0)),
            static_cast<std::uint32_t>(end), scopes });
        m_last_end = end;
    }
    std::vector<Token> result(const StateStack& stack, std::uint32_t line_length)
    {
        // Drops a last token that covers nothing but the newline. For "ab\n", of length 3, that is
        // one starting at 2. A token that starts earlier keeps its end of 3.
        if (!m_tokens.empty() && m_tokens.back().start + 1 == line_length)
            m_tokens.pop_back();
        // A blank line loses its single token above but still has to report its scopes. m_last_end
        // goes back to -1 because produce would otherwise refuse to emit up to line_length again,
        // and back() needs a token to work on.
        if (m_tokens.empty()) {
            m_last_end = -1;
            produce(stack->content_scopes, line_length);
            m_tokens.back().start = 0;
        }
        return std::move(m_tokens);
    }

private:
    std::vector<Token> m_tokens;
    std::int64_t m_last_end { 0 };
};

struct MatchResult {
    std::vector<CaptureSpan> captures;
    int rule_id { 0 };
    bool priority_match { false };
};

} // namespace

struct Grammar::Impl {
    std::string root_scope;
    GrammarSource source;
    std::vector<Instance> instances; // 0: the root grammar
    std::map<std::string, int, std::less<>> included; // scope → instance
    // Keyed by instance as well as raw rule: the same raw rule reached through two instances is
    // compiled twice, since $self and $base lead elsewhere.
    std::map<std::pair<int, const RawRule*>, int> rule_ids;
    // The rules are held by pointer so that a Rule& stays valid when the table grows.
    std::vector<std::unique_ptr<Rule>> rules { 1 }; // id 0 is none
    int root_id { -1 };
    std::optional<std::vector<Injection>> injections;
    // For a content scope stack, which injections apply. Stacks are interned, so the id alone is a
    // sufficient key and a selector runs once per stack.
    std::unordered_map<ScopeStackId, std::vector<char>> injection_hits;

    // Interned scope stacks: node 0 is the empty stack.
    struct ScopeNode {
        ScopeStackId parent;
        std::uint32_t atom;
    };
    std::vector<ScopeNode> scope_nodes { { 0, 0 } };
    std::vector<std::string> atoms { std::string() };
    std::unordered_map<std::string, std::uint32_t> atom_ids;
    std::unordered_map<std::uint64_t, ScopeStackId> children;

    StateStack initial;
    std::uint64_t serial { 0 };
    std::string scratch;

    // ---- scopes ----
    ScopeStackId push_one(ScopeStackId parent, std::string_view name)
    {
        // Interns the name and then the pair of parent and name, so equal scope stacks get equal
        // ids and can be compared as numbers. The key holds the parent in the upper 32 bits and
        // the name's atom in the lower 32.
        auto a = atom_ids.find(std::string(name));
        std::uint32_t atom;
        if (a == atom_ids.end()) {
            atom = static_cast<std::uint32_t>(atoms.size());
            atoms.emplace_back(name);
            atom_ids.emplace(std::string(name), atom);
        } else {
            atom = a->second;
        }
        std::uint64_t key = (static_cast<std::uint64_t>(parent) << 32) | atom;
        auto [it, inserted] = children.try_emplace(key, 0);
        if (inserted) {
            it->second = static_cast<ScopeStackId>(scope_nodes.size());
            scope_nodes.push_back({ parent, atom });
        }
        return it->second;
    }

    // A name with spaces pushes one scope per word: "a b" puts a on the parent and b on a. Without
    // a name the parent is returned unchanged.
    ScopeStackId push_scopes(ScopeStackId parent, const std::optional<std::string>& name)
    {
        if (!name)
            return parent;
        std::string_view rest = *name;
        ScopeStackId out = parent;
        while (true) {
            auto space = rest.find(' ');
            out = push_one(out, rest.substr(0, space));
            if (space == std::string_view::npos)
                break;
            rest.remove_prefix(space + 1);
        }
        return out;
    }

    // Walks from the innermost scope outwards and then reverses, so the outermost comes first. The
    // entries are taken from `atoms`, whose strings can move when a new scope name is interned.
    ScopeList names_of(ScopeStackId id) const
    {
        ScopeList out;
        for (ScopeStackId s = id; s != no_scope_stack; s = scope_nodes[s].parent)
            out.push_back(atoms[scope_nodes[s].atom]);
        std::reverse(out.begin(), out.end());
        return out;
    }

    // ---- rules ----
    Rule& rule(int id) { return *rules[static_cast<std::size_t>(id)]; }

    std::optional<std::string> rule_name(const Rule& r, std::string_view line, const std::vector<CaptureSpan>* captures) const
    {
        if (r.name_capturing && r.name && captures)
            return replace_captures(*r.name, line, *captures);
        return r.name;
    }
    std::optional<std::string> rule_content_name(const Rule& r, std::string_view line, const std::vector<CaptureSpan>& captures) const
    {
        if (r.content_capturing && r.content_name)
            return replace_captures(*r.content_name, line, captures);
        return r.content_name;
    }

    int instance_for(std::string_view scope, const Repo* repo)
    {
        // A scope gets one instance, and the first include of it settles what $base means there.
        // Later includes from elsewhere share that instance.
        if (auto it = included.find(scope); it != included.end())
            return it->second;
        auto raw = source.lookup ? source.lookup(scope) : nullptr;
        if (!raw)
            return -1;
        int id = static_cast<int>(instances.size());
        Instance inst { raw, id, raw->self_rule };
        // An injected grammar comes without a repo and is its own base; an included one takes over
        // the base of the grammar that includes it.
        if (repo) {
            inst.base_instance = repo->base_instance;
            inst.base_rule = repo->base_rule;
        }
        instances.push_back(inst);
        included.emplace(std::string(scope), id);
        return id;
    }

    Repo repo_of(int instance) const
    {
        const Instance& inst = instances[static_cast<std::size_t>(instance)];
        Repo repo;
        repo.self_instance = instance;
        repo.base_instance = inst.base_instance;
        repo.base_rule = inst.base_rule;
        repo.layers.emplace_back(instance, &inst.raw->repository);
        return repo;
    }

    // Searches the innermost repository first, so a nested entry hides an outer one of the same
    // name. The answer names the instance that owns the layer, because the rule has to be compiled
    // for that instance and not for the one that asked.
    std::optional<std::pair<int, const RawRule*>> lookup(const Repo& repo, std::string_view key) const
    {
        if (key == "$self")
            return std::pair { repo.self_instance, instances[static_cast<std::size_t>(repo.self_instance)].raw->self_rule };
        if (key == "$base")
            return std::pair { repo.base_instance, repo.base_rule };
        for (auto layer = repo.layers.rbegin(); layer != repo.layers.rend(); ++layer)
            if (auto it = layer->second->find(key); it != layer->second->end())
                return std::pair { layer->first, it->second };
        return std::nullopt;
    }

    int register_rule(std::unique_ptr<Rule> r, int id)
    {
        r->id = id;
        rules[static_cast<std::size_t>(id)] = std::move(r);
        return id;
    }

    // Hands out an id whose slot stays null until register_rule fills it. A null slot is how
    // compile_patterns recognizes a rule that is still being compiled.
    int reserve_rule()
    {
        rules.emplace_back();
        return static_cast<int>(rules.size() - 1);
    }

    std::vector<int> compile_captures(int owner, const std::optional<RawCaptures>& captures, const Repo& repo)
    {
        std::vector<int> out;
        if (!captures)
            return out;
        int max = 0;
        for (const auto& [group, _] : *captures)
            max = std::max(max, group);
        // Indexed by group number, with 0 for groups that have no entry. Captures for groups 1 and
        // 3 give four slots: 0, an id, 0, an id.
        out.assign(static_cast<std::size_t>(max) + 1, 0);
        for (const auto& [group, desc] : *captures) {
            int retokenize = 0;
            // A capture with patterns of its own becomes two rules: an ordinary one that tokenizes
            // the captured text, and the capture rule below that carries the names and points to
            // it.
            if (desc->patterns)
                retokenize = compiled_rule_id(owner, desc, repo);
            auto r = std::make_unique<Rule>();
            r->kind = RuleKind::Capture;
            r->name = desc->name;
            r->content_name = desc->content_name;
            r->name_capturing = has_captures(r->name);
            r->content_capturing = has_captures(r->content_name);
            r->retokenize_rule = retokenize;
            out[static_cast<std::size_t>(group)] = register_rule(std::move(r), reserve_rule());
        }
        return out;
    }

    // Understands four forms: "$self" or "$base", "#name" in the current repositories, "scope" for
    // a whole grammar and "scope#name" for one entry of its repository. A target that isn't found
    // gives -1, which compile_patterns leaves out.
    int resolve_include(const std::string& include, const Repo& repo)
    {
        if (include == "$base" || include == "$self") {
            auto found = lookup(repo, include);
            return found && found->second ? compiled_rule_id(found->first, found->second, repo) : -1;
        }
        auto hash = include.find('#');
        if (hash == 0) {
            auto found = lookup(repo, std::string_view(include).substr(1));
            return found ? compiled_rule_id(found->first, found->second, repo) : -1;
        }
        std::string scope = include.substr(0, hash);
        int instance = instance_for(scope, &repo);
        if (instance < 0)
            return -1;
        // Another grammar starts with its own repository alone, so the including grammar's entries
        // can't be reached from there through "#name".
        Repo external = repo_of(instance);
        const auto& raw = *instances[static_cast<std::size_t>(instance)].raw;
        if (hash != std::string::npos) {
            auto it = raw.repository.find(std::string_view(include).substr(hash + 1));
            return it == raw.repository.end() ? -1 : compiled_rule_id(instance, it->second, external);
        }
        return compiled_rule_id(instance, raw.self_rule, external);
    }

    struct Patterns {
        std::vector<int> ids;
        bool has_missing { false };
    };

    // Turns a pattern list, or a lone include, into rule ids in their written order. Unusable
    // entries are left out and reported through has_missing, which spreads upwards: a rule whose
    // single include fails ends up with no patterns, so its own parent leaves it out too.
    Patterns compile_patterns(int owner, const std::vector<const RawRule*>* patterns,
        const std::optional<std::string>& lone_include, const Repo& repo)
    {
        Patterns out;
        std::size_t given = 0;
        auto add = [&](int id) {
            if (id == -1)
                return;
            // A rule still being compiled (a pattern that includes its own ancestor) is kept.
            const Rule* pending = rules[static_cast<std::size_t>(id)].get();
            if (!pending) {
                out.ids.push_back(id);
                return;
            }
            const Rule& r = *pending;
            if ((r.kind == RuleKind::IncludeOnly || r.kind == RuleKind::BeginEnd || r.kind == RuleKind::BeginWhile)
                && r.has_missing_patterns && r.patterns.empty())
                return;
            out.ids.push_back(id);
        };
        if (patterns) {
            given = patterns->size();
            for (const RawRule* p : *patterns)
                add(p->include ? resolve_include(*p->include, repo) : compiled_rule_id(owner, p, repo));
        } else if (lone_include) {
            given = 1;
            add(resolve_include(*lone_include, repo));
        }
        out.has_missing = given != out.ids.size();
        return out;
    }

    // Compiles a raw rule once per instance and returns its id. The repositories are not part of
    // the key, so the first place that reaches a rule decides which nested layers its includes
    // see. `match` takes precedence over `begin`, and a rule with neither just groups patterns.
    int compiled_rule_id(int owner, const RawRule* desc, const Repo& repo_in)
    {
        auto key = std::pair { owner, desc };
        if (auto it = rule_ids.find(key); it != rule_ids.end())
            return it->second;
        int id = reserve_rule();
        // Recorded before the children are compiled. A pattern that leads back to this rule then
        // finds the id here instead of recursing for ever.
        rule_ids.emplace(key, id);
        auto r = std::make_unique<Rule>();
        r->name = desc->name;
        r->content_name = desc->content_name;
        if (desc->match) {
            r->kind = RuleKind::Match;
            r->content_name.reset();
            r->match = RegSource(*desc->match, id);
            r->captures = compile_captures(owner, desc->captures, repo_in);
        } else if (!desc->begin) {
            r->kind = RuleKind::IncludeOnly;
            Repo repo = repo_in;
            if (desc->repository)
                repo.layers.emplace_back(owner, &*desc->repository);
            auto p = compile_patterns(owner, desc->patterns ? &*desc->patterns : nullptr, desc->include, repo);
            r->patterns = std::move(p.ids);
            r->has_missing_patterns = p.has_missing;
        } else {
            r->kind = desc->while_ ? RuleKind::BeginWhile : RuleKind::BeginEnd;
            r->match = RegSource(*desc->begin, id);
            // The general `captures` serve as a fallback for the begin, while and end patterns
            // alike when these have no captures of their own.
            const auto& begin_caps = desc->begin_captures ? desc->begin_captures : desc->captures;
            r->captures = compile_captures(owner, begin_caps, repo_in);
            if (desc->while_) {
                r->end = RegSource(*desc->while_, while_rule_id);
                const auto& caps = desc->while_captures ? desc->while_captures : desc->captures;
                r->end_captures = compile_captures(owner, caps, repo_in);
            } else {
                r->end = RegSource(desc->end ? *desc->end : std::string(), end_rule_id);
                const auto& caps = desc->end_captures ? desc->end_captures : desc->captures;
                r->end_captures = compile_captures(owner, caps, repo_in);
                r->apply_end_last = desc->apply_end_pattern_last;
            }
            auto p = compile_patterns(owner, desc->patterns ? &*desc->patterns : nullptr, std::nullopt, repo_in);
            r->patterns = std::move(p.ids);
            r->has_missing_patterns = p.has_missing;
        }
        r->name_capturing = has_captures(r->name);
        r->content_capturing = has_captures(r->content_name);
        return register_rule(std::move(r), id);
    }

    // Flattens nested groups into one list in grammar order. It needs finished rules, not just
    // reserved ids, so it is left to the first search; by then the compile that reserved the ids
    // is complete.
    void collect_patterns(int id, RegSourceList& out, int depth)
    {
        // A repository whose rules include each other in a ring has no patterns to give; the
        // bound keeps such a grammar from recursing without end.
        if (depth > 256)
            return;
        Rule& r = rule(id);
        switch (r.kind) {
        case RuleKind::Match:
        case RuleKind::BeginEnd:
        case RuleKind::BeginWhile:
            out.push(r.match);
            break;
        case RuleKind::IncludeOnly:
            for (int p : r.patterns)
                collect_patterns(p, out, depth + 1);
            break;
        case RuleKind::Capture:
            break;
        }
    }

    // Gives the scanner for everything that can match while `r` is on top of the stack. The list
    // is built once from the rule's patterns. For a begin/end rule the end pattern is put ahead of
    // them, or behind them when apply_end_last is set.
    Compiled& compile_ag(Rule& r, const std::string* end_source, bool allow_a, bool allow_g)
    {
        if (!r.cached) {
            r.cached = std::make_unique<RegSourceList>();
            if (r.kind == RuleKind::Match)
                r.cached->push(r.match);
            else
                for (int p : r.patterns)
                    collect_patterns(p, *r.cached, 0);
            if (r.kind == RuleKind::BeginEnd) {
                if (r.apply_end_last)
                    r.cached->push(r.end);
                else
                    r.cached->unshift(r.end);
            }
        }
        // Asks the rule's own `end`, not the copy in the list, whose has_back_refs turns false
        // once a resolved pattern is written into it. The list is shared by all frames of this
        // rule, so the pattern has to be set for the frame at hand before each search.
        if (r.kind == RuleKind::BeginEnd && r.end.has_back_refs) {
            std::size_t index = r.apply_end_last ? r.cached->items.size() - 1 : 0;
            r.cached->set_source(index, end_source ? *end_source : std::string());
        }
        return r.cached->compile(allow_a, allow_g);
    }

    Compiled& compile_while_ag(Rule& r, const std::string* end_source, bool allow_a, bool allow_g)
    {
        if (!r.cached_while) {
            r.cached_while = std::make_unique<RegSourceList>();
            r.cached_while->push(r.end);
        }
        if (r.end.has_back_refs)
            r.cached_while->set_source(0, end_source ? *end_source : std::string());
        return r.cached_while->compile(allow_a, allow_g);
    }

    // Collects the injections once: those the root grammar lists itself, then grammars that the
    // source names for the root scope and that have a selector. injection_hits is indexed by
    // position in this list, so its order must not change afterwards.
    std::vector<Injection>& all_injections()
    {
        if (injections)
            return *injections;
        injections.emplace();
        auto add = [&](const std::string& selector, int owner, const RawRule* desc, const Repo& repo) {
            int id = compiled_rule_id(owner, desc, repo);
            for (auto& m : create_matchers(selector))
                injections->push_back({ std::move(m.matcher), id, m.priority });
        };
        const auto& root = *instances[0].raw;
        Repo root_repo = repo_of(0);
        for (const auto& [selector, desc] : root.injections)
            add(selector, 0, desc, root_repo);
        if (source.injections)
            for (const auto& scope : source.injections(root_scope)) {
                int instance = instance_for(scope, nullptr);
                if (instance < 0)
                    continue;
                const auto& raw = *instances[static_cast<std::size_t>(instance)].raw;
                if (raw.injection_selector)
                    add(*raw.injection_selector, instance, raw.as_rule, repo_of(instance));
            }
        // Lower priorities come first. match_injections lets the earlier entry win when two start
        // at the same place, so this order settles such ties; equal priorities keep the order in
        // which they were collected.
        std::stable_sort(injections->begin(), injections->end(),
            [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
        return *injections;
    }

    // ---- state ----
    int enter_pos(const StateFrame& f) const { return f.serial == serial ? f.enter_pos : -1; }
    int anchor_pos(const StateFrame& f) const { return f.serial == serial ? f.anchor_pos : -1; }

    StateStack push_frame(const StateStack& parent, int rule_id, int enter, int anchor, bool captured_eol,
        std::shared_ptr<const std::string> end_rule, ScopeStackId names, ScopeStackId content)
    {
        auto f = std::make_shared<StateFrame>();
        f->parent = parent;
        f->rule_id = rule_id;
        f->enter_pos = enter;
        f->anchor_pos = anchor;
        f->serial = serial;
        f->begin_captured_eol = captured_eol;
        f->end_rule = std::move(end_rule);
        f->name_scopes = names;
        f->content_scopes = content;
        f->depth = parent ? parent->depth + 1 : 1;
        return f;
    }

    StateStack with_content(const StateStack& s, ScopeStackId content)
    {
        if (s->content_scopes == content)
            return s;
        // Reads the positions through enter_pos and anchor_pos because the new frame is stamped
        // with the current serial. Copying the fields directly would bring positions from an
        // earlier line back to life.
        return push_frame(s->parent, s->rule_id, enter_pos(*s), anchor_pos(*s), s->begin_captured_eol, s->end_rule,
            s->name_scopes, content);
    }

    StateStack with_end_rule(const StateStack& s, std::string end)
    {
        if (s->end_rule && *s->end_rule == end)
            return s;
        return push_frame(s->parent, s->rule_id, enter_pos(*s), anchor_pos(*s), s->begin_captured_eol,
            std::make_shared<const std::string>(std::move(end)), s->name_scopes, s->content_scopes);
    }

    // Walks down from the top through the frames entered at the same position as `other` and looks
    // for its rule. If A and B begin with empty matches and include each other, the stack at
    // position 4 grows to A, B and then A again, and the second A is caught here.
    bool has_same_rule_as(const StateStack& self, const StateStack& other) const
    {
        int other_enter = enter_pos(*other);
        for (const StateFrame* f = self.get(); f && enter_pos(*f) == other_enter; f = f->parent.get())
            if (f->rule_id == other->rule_id)
                return true;
        return false;
    }

    // ---- tokenizing ----
    std::optional<MatchResult> match_rule(const ScanText& line, bool first, std::uint32_t pos, const StateStack& stack,
        int anchor)
    {
        Rule& r = rule(stack->rule_id);
        // \A is allowed at the start of the text and \G where the last begin or while match ended,
        // so the pair of flags selects the anchor variant.
        Compiled& c = compile_ag(r, stack->end_rule.get(), first, static_cast<int>(pos) == anchor);
        auto m = c.scanner->find_next(line, pos);
        if (!m)
            return std::nullopt;
        return MatchResult { std::move(m->captures), c.rules[m->index], false };
    }

    // Finds the injection that matches earliest from `pos` on, among those whose selector fits the
    // current content scopes.
    std::optional<MatchResult> match_injections(const ScanText& line, bool first, std::uint32_t pos,
        const StateStack& stack, int anchor)
    {
        auto& list = all_injections();
        auto [hit, inserted] = injection_hits.try_emplace(stack->content_scopes);
        if (inserted) {
            auto names = names_of(stack->content_scopes);
            hit->second.resize(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                hit->second[i] = list[i].matcher(names) ? 1 : 0;
        }
        const std::vector<char>& hits = hit->second;
        std::optional<MatchResult> best;
        std::uint32_t best_rating = UINT32_MAX;
        int best_priority = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!hits[i])
                continue;
            Rule& r = rule(list[i].rule_id);
            Compiled& c = compile_ag(r, nullptr, first, static_cast<int>(pos) == anchor);
            auto m = c.scanner->find_next(line, pos);
            if (!m)
                continue;
            std::uint32_t rating = m->captures[0].start;
            // An equal start does not replace the earlier find, which leaves the entry with the
            // lower priority number in place.
            if (rating >= best_rating)
                continue;
            best_rating = rating;
            best = MatchResult { std::move(m->captures), c.rules[m->index], false };
            best_priority = list[i].priority;
            // No match can start before `pos`, so the remaining entries can't do better.
            if (rating == pos)
                break;
        }
        if (best)
            best->priority_match = best_priority == -1;
        return best;
    }

    std::optional<MatchResult> match_rule_or_injections(const ScanText& line, bool first, std::uint32_t pos,
        const StateStack& stack, int anchor)
    {
        auto result = match_rule(line, first, pos, stack, anchor);
        if (all_injections().empty())
            return result;
        auto injected = match_injections(line, first, pos, stack, anchor);
        if (!injected)
            return result;
        if (!result)
            return injected;
        // The earlier match wins. If both start at 5, the grammar's own rule is taken, unless the
        // injection has priority -1.
        auto rs = result->captures[0].start, is = injected->captures[0].start;
        if (is < rs || (injected->priority_match && is == rs))
            return injected;
        return result;
    }

    // Emits the tokens of a match's groups, nested ones included. Say group 1 spans [2,8) with
    // name a and group 2 spans [3,5) with name b, inside a match [0,10): the result is [0,2) with
    // the outer scopes, [2,3) with a, [3,5) with b and [5,8) with a again. The caller emits the
    // rest up to 10.
    void handle_captures(const ScanText& line, bool first, const StateStack& stack, LineTokens& out,
        const std::vector<int>& captures, const std::vector<CaptureSpan>& spans)
    {
        if (captures.empty())
            return;
        std::size_t len = std::min(captures.size(), spans.size());
        std::vector<LocalStackElement> local;
        std::uint32_t max_end = spans[0].end;
        for (std::size_t i = 0; i < len; ++i) {
            if (captures[i] == 0)
                continue;
            const CaptureSpan& span = spans[i];
            if (span.length() == 0)
                continue;
            // A group inside a lookahead can lie beyond the match itself; that text is left for
            // later matches.
            if (span.start > max_end)
                break;
            // Closes captures that end before this one starts, innermost first, so the scopes
            // below them cover the text in between.
            while (!local.empty() && local.back().end_pos <= span.start) {
                out.produce(local.back().scopes, local.back().end_pos);
                local.pop_back();
            }
            out.produce(local.empty() ? stack->content_scopes : local.back().scopes, span.start);
            const Rule& cap = rule(captures[i]);
            if (cap.retokenize_rule) {
                auto names = push_scopes(stack->content_scopes, rule_name(cap, line.text, &spans));
                auto content = push_scopes(names, rule_content_name(cap, line.text, spans));
                auto clone = push_frame(stack, cap.retokenize_rule, static_cast<int>(span.start), -1, false, nullptr, names, content);
                // Cut at the end of the capture but not at its start, so positions mean the same
                // as in the full line and lookbehind still sees what precedes. The resulting stack
                // is discarded, so rules opened inside the capture do not outlive it.
                ScanText sub { line.text.substr(0, span.end), next_scan_serial() };
                tokenize_string(sub, first && span.start == 0, span.start, clone, out, false);
                continue;
            }
            auto name = rule_name(cap, line.text, &spans);
            if (name) {
                auto base = local.empty() ? stack->content_scopes : local.back().scopes;
                local.push_back({ push_scopes(base, name), span.end });
            }
        }
        while (!local.empty()) {
            out.produce(local.back().scopes, local.back().end_pos);
            local.pop_back();
        }
    }

    // Tokenizes from `pos` to the end of the text and returns the stack that remains. check_while
    // is set for whole lines; a retokenized capture passes false, as its surrounding while rules
    // have already been checked.
    StateStack tokenize_string(const ScanText& line, bool first, std::uint32_t pos, StateStack stack, LineTokens& out,
        bool check_while)
    {
        const auto length = static_cast<std::uint32_t>(line.text.size());
        int anchor = -1;
        if (check_while) {
            anchor = stack->begin_captured_eol ? 0 : -1;
            // Collected from the innermost frame outwards and taken from the back, so the
            // outermost condition is tested first. If it fails, its frame goes together with
            // everything opened inside it.
            std::vector<StateStack> while_frames;
            for (StateStack f = stack; f; f = f->parent)
                if (rule(f->rule_id).kind == RuleKind::BeginWhile)
                    while_frames.push_back(f);
            while (!while_frames.empty()) {
                StateStack frame = while_frames.back();
                while_frames.pop_back();
                Rule& r = rule(frame->rule_id);
                Compiled& c = compile_while_ag(r, frame->end_rule.get(), first, static_cast<int>(pos) == anchor);
                auto m = c.scanner->find_next(line, pos);
                if (!m || c.rules[m->index] != while_rule_id) {
                    stack = frame->parent;
                    break;
                }
                if (!m->captures.empty()) {
                    out.produce(frame->content_scopes, m->captures[0].start);
                    handle_captures(line, first, frame, out, r.end_captures, m->captures);
                    out.produce(frame->content_scopes, m->captures[0].end);
                    // The next while pattern continues behind this match. In "> > x" with two
                    // nested quote rules whose pattern takes "> ", the outer one covers [0,2) and
                    // the inner one is searched from 2.
                    anchor = static_cast<int>(m->captures[0].end);
                    if (m->captures[0].end > pos) {
                        pos = m->captures[0].end;
                        first = false;
                    }
                }
            }
        }
        // Each turn handles one match and pushes or pops accordingly. An empty match leaves `pos`
        // where it is, so the three checks on `advanced` below are what keeps the loop finite.
        while (true) {
            auto found = match_rule_or_injections(line, first, pos, stack, anchor);
            if (!found) {
                out.produce(stack->content_scopes, length);
                return stack;
            }
            const auto& spans = found->captures;
            bool advanced = !spans.empty() && spans[0].end > pos;
            if (found->rule_id == end_rule_id) {
                Rule& popped_rule = rule(stack->rule_id);
                out.produce(stack->content_scopes, spans[0].start);
                // The end match gets the rule's name but not its content name, so the content
                // scopes are reset before its captures are handled.
                stack = with_content(stack, stack->name_scopes);
                handle_captures(line, first, stack, out, popped_rule.end_captures, spans);
                out.produce(stack->content_scopes, spans[0].end);
                StateStack popped = stack;
                stack = stack->parent;
                // Restores the \G position that held before the rule was entered. For a rule begun
                // on an earlier line this is -1, which allows \G nowhere.
                anchor = anchor_pos(*popped);
                if (!advanced && enter_pos(*popped) == static_cast<int>(pos)) {
                    // The grammar pushed and popped a rule without advancing: stop the line.
                    stack = popped;
                    out.produce(stack->content_scopes, length);
                    return stack;
                }
            } else {
                Rule& r = rule(found->rule_id);
                out.produce(stack->content_scopes, spans[0].start);
                StateStack before = stack;
                auto names = push_scopes(stack->content_scopes, rule_name(r, line.text, &spans));
                // Content scopes start out equal to the name scopes, so the begin match is not
                // given the content name; that is added once its captures are done. The old anchor
                // is stored for the time when the rule ends.
                stack = push_frame(stack, found->rule_id, static_cast<int>(pos), anchor, spans[0].end == length, nullptr,
                    names, names);
                if (r.kind == RuleKind::BeginEnd || r.kind == RuleKind::BeginWhile) {
                    handle_captures(line, first, stack, out, r.captures, spans);
                    out.produce(stack->content_scopes, spans[0].end);
                    anchor = static_cast<int>(spans[0].end);
                    stack = with_content(stack, push_scopes(names, rule_content_name(r, line.text, spans)));
                    // The end pattern depends on what this begin match captured, so it is resolved
                    // now and kept in the frame, where later lines can find it.
                    if (r.end.has_back_refs)
                        stack = with_end_rule(stack, r.end.resolve_back_references(line.text, spans));
                    if (!advanced && has_same_rule_as(before, stack)) {
                        // The grammar pushed the same rule without advancing.
                        stack = stack->parent;
                        out.produce(stack->content_scopes, length);
                        return stack;
                    }
                } else {
                    // A match rule is on the stack just long enough for its captures to build on
                    // its name.
                    handle_captures(line, first, stack, out, r.captures, spans);
                    out.produce(stack->content_scopes, spans[0].end);
                    stack = stack->parent;
                    // An empty match would be found again at the same place. One further frame is
                    // dropped, though not the root, and the rest of the line is emitted as it
                    // stands.
                    if (!advanced) {
                        // Neither advancing nor pushing or popping.
                        if (stack->parent)
                            stack = stack->parent;
                        out.produce(stack->content_scopes, length);
                        return stack;
                    }
                }
            }
            // \A holds at the start of the text, so it is ruled out as soon as the position has
            // moved.
            if (spans[0].end > pos) {
                pos = spans[0].end;
                first = false;
            }
        }
    }
};

Grammar::Grammar(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Grammar::~Grammar() = default;

// Returns null when the source does not know the scope. Rules are not compiled here but in the
// first initial_state call.
std::unique_ptr<Grammar> Grammar::create(std::string_view scope, GrammarSource source)
{
    auto raw = source.lookup ? source.lookup(scope) : nullptr;
    if (!raw)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->root_scope = std::string(scope);
    impl->source = std::move(source);
    // The root is instance 0 and is not entered in `included`. An embedded grammar that names the
    // root's scope therefore gets a second instance of it.
    impl->instances.push_back({ raw, 0, raw->self_rule });
    return std::unique_ptr<Grammar>(new Grammar(std::move(impl)));
}

// Compiles the root rule and the injections on first use and then returns the same frame each
// time, so states that start from it share their root. A root rule without a name gets the scope
// "unknown".
StateStack Grammar::initial_state()
{
    Impl& g = *m_impl;
    if (g.initial)
        return g.initial;
    if (g.root_id < 0) {
        g.root_id = g.compiled_rule_id(0, g.instances[0].raw->self_rule, g.repo_of(0));
        g.all_injections();
    }
    auto name = g.rule(g.root_id).name;
    ScopeStackId root = g.push_one(no_scope_stack, name ? *name : std::string("unknown"));
    g.initial = g.push_frame(nullptr, g.root_id, -1, -1, false, nullptr, root, root);
    return g.initial;
}

// A null state means the start of a text. Patterns may match the newline, so one is added when the
// line lacks it and token ends count it: "ab" without matches yields a single token [0,3).
// `first_line` decides whether \A can match.
LineResult Grammar::tokenize_line(std::string_view line, const StateStack& state, bool first_line)
{
    Impl& g = *m_impl;
    StateStack stack = state ? state : initial_state();
    // Makes the positions stored in the frames of `state` lapse, as they refer to an earlier line.
    ++g.serial;
    std::string_view text = line;
    if (text.empty() || text.back() != '\n') {
        g.scratch.assign(line);
        g.scratch.push_back('\n');
        text = g.scratch;
    }
    ScanText scan { text, next_scan_serial() };
    LineTokens tokens;
    StateStack after = g.tokenize_string(scan, first_line, 0, stack, tokens, true);
    if (!after)
        base::fatal("a state stack always has a root frame");
    return { tokens.result(after, static_cast<std::uint32_t>(text.size())), after };
}

// True when both states would tokenize the next line alike. Enter and anchor positions are left
// out, since they lapse with the line, while begin_captured_eol is compared because it sets the
// next line's \G position. Frames that both stacks share end the walk early. Scope ids are numbers
// within one grammar, so both states must come from the same one.
bool Grammar::same_state(const StateStack& a, const StateStack& b)
{
    const StateFrame* x = a.get();
    const StateFrame* y = b.get();
    while (x && y) {
        if (x == y)
            return true;
        if (x->depth != y->depth || x->rule_id != y->rule_id || x->name_scopes != y->name_scopes
            || x->content_scopes != y->content_scopes || x->begin_captured_eol != y->begin_captured_eol
            || (x->end_rule == nullptr) != (y->end_rule == nullptr) || (x->end_rule && *x->end_rule != *y->end_rule))
            return false;
        x = x->parent.get();
        y = y->parent.get();
    }
    return x == y;
}

std::vector<std::string_view> Grammar::scope_names(ScopeStackId id) const { return m_impl->names_of(id); }

// For the empty stack, node 0, this is the empty name. The id must come from this grammar, as it
// is used directly as an index.
std::string_view Grammar::innermost_scope(ScopeStackId id) const
{
    return m_impl->atoms[m_impl->scope_nodes[id].atom];
}

// The empty stack is its own parent, so a walk outwards has to stop at no_scope_stack.
ScopeStackId Grammar::parent_scope(ScopeStackId id) const { return m_impl->scope_nodes[id].parent; }

} // namespace textmate
